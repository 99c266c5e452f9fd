#pragma once

#include <memory>

#include "imaging/decoder_registry.h"
#include "imaging/image_decoder.h"

namespace texcut {

struct JpegState;  // the per-picture libjpeg state, kept out of this header

// Reads JPEG files through libjpeg from an in-memory copy of the whole file.
// Colour and greyscale pictures come out of the library as blue, green, red,
// straight into the buffer's rows; four-component (CMYK/YCCK) pictures as
// CMYK, which is turned into BGR here.
class JpegDecoder final : public ImageDecoder {
 public:
  JpegDecoder();
  ~JpegDecoder() override;
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  std::string_view name() const override { return "JPEG"; }
  bool probe(std::FILE* file, const char* path) override;
  bool decode(std::uint8_t* buffer, std::int32_t stride) override;
  std::int32_t width() const override { return width_; }
  std::int32_t height() const override { return height_; }
  void release() override;

 private:
  std::unique_ptr<JpegState> state_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
};

// Adds the JPEG decoder to the registry once; later calls do nothing.
void RegisterJpegDecoder(DecoderRegistry& registry);

}  // namespace texcut
