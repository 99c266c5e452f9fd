#pragma once

#include <memory>

#include "imaging/decoder_registry.h"
#include "imaging/image_decoder.h"

struct tiff;

namespace texcut {

// TIFF files through libtiff's RGBA image interface, which copes with every
// photometric interpretation, bit depth and orientation the library knows.
// libtiff never gets to show or write a message of its own.
class TiffDecoder final : public ImageDecoder {
 public:
  std::string_view name() const override { return "TIFF"; }
  // Opens the file by its path (the registry's stream is not used) and prints
  // the picture's size and compression for every TIFF it can open.
  bool probe(std::FILE* file, const char* path) override;
  bool decode(std::uint8_t* buffer, std::int32_t stride) override;
  std::int32_t width() const override { return width_; }
  std::int32_t height() const override { return height_; }
  void release() override;

 private:
  struct TiffCloser {
    void operator()(struct tiff* handle) const;
  };

  std::unique_ptr<struct tiff, TiffCloser> handle_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
};

// Adds the TIFF decoder to the registry once; later calls do nothing.
void RegisterTiffDecoder(DecoderRegistry& registry);

}  // namespace texcut
