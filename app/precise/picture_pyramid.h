#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/source_image.h"

namespace texcut {

// One level of the pyramid: 0x00RRGGBB words, `scale` picture pixels a side
// per pixel.
struct PyramidLevel {
  const std::uint32_t* pixels = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::ptrdiff_t stride = 0;  // words
  int scale = 1;
};

// The picture and copies of it halved again and again (2 x 2 box averages,
// an odd last row or column averaged with itself), down to a longer side of
// kPyramidSmallest or less: the screen, the loupe and the preview each read
// the level that suits their zoom instead of the whole picture.
inline constexpr std::int32_t kPyramidSmallest = 512;

class PicturePyramid {
 public:
  // `picture` is an opaque bitmap and must outlive the pyramid. Throws
  // std::bad_alloc without memory.
  explicit PicturePyramid(const SourceImage& picture);

  int levels() const { return static_cast<int>(levels_.size()); }
  const PyramidLevel& level(int k) const { return levels_[k]; }
  // The coarsest level whose pixels are at most `picture_pixels` picture
  // pixels a side.
  const PyramidLevel& LevelFor(double picture_pixels) const;
  std::int32_t width() const { return levels_[0].width; }
  std::int32_t height() const { return levels_[0].height; }

 private:
  std::vector<std::unique_ptr<SourceImage>> owned_;
  std::vector<PyramidLevel> levels_;
};

}  // namespace texcut
