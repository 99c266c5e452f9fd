#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "imaging/source_image.h"
#include "imaging/srgb_conversion.h"

namespace texcut {

// Whether a picture's own orientation tag and colour description are
// honoured (the perspective mode's --orient and --color).
struct PhotoOptions {
  bool orient = true;         // turn the picture upright by its EXIF orientation
  bool convert_colour = true; // convert it from its profile into sRGB
  friend bool operator==(const PhotoOptions&, const PhotoOptions&) = default;
};

// What is done to a picture's pixels once they are loaded, decided from the
// file's metadata before any pixel is read, so that the caller can tell
// whether the pixels as stored will do.
class PhotoPlan {
 public:
  static PhotoPlan For(const char* path, const PhotoOptions& options);

  // The orientation applied (1 when none is, or the options say none).
  int orientation() const { return orientation_; }
  bool converts_colour() const { return conversion_.has_value(); }
  // Whether the loaded pixels change at all.
  bool changes_pixels() const { return orientation_ != 1 || conversion_.has_value(); }
  // Why a colour description the file has is not honoured, or "".
  const std::string& colour_warning() const { return colour_warning_; }

  // The size of the result for a stored picture of width x height.
  std::pair<std::int32_t, std::int32_t> UprightSize(std::int32_t width, std::int32_t height) const;

  // The loaded opaque bitmap turned upright and converted to sRGB; nullptr
  // without memory.
  std::unique_ptr<SourceImage> Apply(const SourceImage& loaded) const;

 private:
  int orientation_ = 1;
  std::optional<SrgbConversion> conversion_;
  std::string colour_warning_;
};

}  // namespace texcut
