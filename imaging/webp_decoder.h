#pragma once

#include "imaging/decoder_registry.h"
#include "imaging/image_decoder.h"
#include "imaging/whole_file.h"

namespace texcut {

// WebP pictures through libwebp: lossy, lossless and extended files, alpha
// dropped like a PNG's (the colour as stored), and of an animation its first
// frame where it lies on the canvas (black around it).
class WebpDecoder final : public ImageDecoder {
 public:
  std::string_view name() const override { return "WebP"; }
  // Checks the RIFF and WEBP tags, then reads the file and its header.
  bool probe(std::FILE* file, const char* path) override;
  bool decode(std::uint8_t* buffer, std::int32_t stride) override;
  // Through libwebp's cropping: a still picture's rows below the part are
  // not decoded, and only the part's pixels are kept. Not an animation's.
  bool reads_part() const override { return bytes_ && !animated_; }
  bool decode_part(const Rect& part, std::uint32_t* pixels, std::ptrdiff_t stride) override;
  std::int32_t width() const override { return width_; }
  std::int32_t height() const override { return height_; }
  void release() override;
  std::uint64_t least_file_bytes() const override { return LeastCompressedBytes(width_, height_); }

 private:
  bool DecodeStill(std::uint8_t* buffer, std::int32_t stride);
  bool DecodeStillPart(const Rect& part, std::uint32_t* pixels, std::ptrdiff_t stride);
  bool DecodeFirstFrame(std::uint8_t* buffer, std::int32_t stride);

  WholeFile bytes_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  bool animated_ = false;
};

// Adds the WebP decoder to the registry once; later calls do nothing.
void RegisterWebpDecoder(DecoderRegistry& registry);

}  // namespace texcut
