#pragma once

#include "imaging/decoder_registry.h"
#include "imaging/image_decoder.h"

namespace texcut {

class TiffDecoder final : public ImageDecoder {
 public:
  std::string_view name() const override { return "TIFF"; }
  bool probe(std::FILE* file, const char* path) override;
  bool decode(std::uint8_t* buffer, std::int32_t stride) override;
  std::int32_t width() const override { return width_; }
  std::int32_t height() const override { return height_; }
  void release() override;

 private:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
};

// Adds the TIFF decoder to the registry once; later calls do nothing.
void RegisterTiffDecoder(DecoderRegistry& registry);

}  // namespace texcut
