#pragma once

#include <memory>

#include "imaging/decoder_registry.h"
#include "imaging/image_decoder.h"
#include "imaging/whole_file.h"

namespace texcut {

// JPEG XL pictures through libjxl: bare codestreams and containers, the
// main frame as displayed (frames blended, the codestream's orientation
// applied, as the library does by default), 8-bit colour, alpha dropped.
class JpegXlDecoder final : public ImageDecoder {
 public:
  JpegXlDecoder();
  ~JpegXlDecoder() override;
  JpegXlDecoder(const JpegXlDecoder&) = delete;
  JpegXlDecoder& operator=(const JpegXlDecoder&) = delete;

  std::string_view name() const override { return "JPEG XL"; }
  // Checks the signature, then reads the file and its basic information.
  bool probe(std::FILE* file, const char* path) override;
  bool decode(std::uint8_t* buffer, std::int32_t stride) override;
  std::int32_t width() const override { return width_; }
  std::int32_t height() const override { return height_; }
  void release() override;
  std::uint64_t least_file_bytes() const override { return LeastCompressedBytes(width_, height_); }

 private:
  struct State;  // libjxl's decoder and its thread pool

  WholeFile bytes_;
  std::unique_ptr<State> state_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
};

// Adds the JPEG XL decoder to the registry once; later calls do nothing.
void RegisterJpegXlDecoder(DecoderRegistry& registry);

}  // namespace texcut
