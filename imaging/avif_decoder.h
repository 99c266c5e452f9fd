#pragma once

#include <memory>

#include "imaging/decoder_registry.h"
#include "imaging/image_decoder.h"
#include "imaging/whole_file.h"
#include "imaging/yuv_rgb.h"

namespace texcut {

// AVIF pictures through libavif (with dav1d on the pool's threads): the
// primary image, grids of tiles included, with the container's crop (clap),
// rotation (irot) and mirror (imir) applied as libheif applied them for
// texcut before, alpha dropped like a PNG's, 10- and 12-bit samples
// converted straight to 8 bits (rounded). The EXIF orientation is not
// applied: the container's properties are what turns an AVIF upright.
class AvifDecoder final : public ImageDecoder {
 public:
  AvifDecoder();
  ~AvifDecoder() override;
  AvifDecoder(const AvifDecoder&) = delete;
  AvifDecoder& operator=(const AvifDecoder&) = delete;

  std::string_view name() const override { return "AVIF"; }
  // Takes the files whose type box names AVIF (HasAvifBrand), reading the
  // file and its boxes: the size is the primary image's as shown (after
  // crop and rotation).
  bool probe(std::FILE* file, const char* path) override;
  bool decode(std::uint8_t* buffer, std::int32_t stride) override;
  // libavif hands over the whole picture: it goes straight into the words.
  bool writes_words() const override { return true; }
  bool decode_words(std::uint32_t* pixels, std::ptrdiff_t stride) override;
  std::int32_t width() const override { return turn_.shown_width(); }
  std::int32_t height() const override { return turn_.shown_height(); }
  void release() override;
  std::uint64_t least_file_bytes() const override { return LeastCompressedBytes(width(), height()); }

 private:
  struct Library;  // libavif's decoder

  // Decodes the picture into `target` (its pointers set, its size the
  // shown one) and ends it.
  bool Deliver(RgbTarget target);

  WholeFile bytes_;  // libavif reads from it without copying
  std::unique_ptr<Library> avif_;
  PictureTurn turn_;
};

// Adds the AVIF decoder to the registry once; later calls do nothing.
void RegisterAvifDecoder(DecoderRegistry& registry);

}  // namespace texcut
