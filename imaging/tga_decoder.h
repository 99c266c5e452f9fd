#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/decoder_registry.h"
#include "imaging/image_decoder.h"

namespace texcut {

// Reader for true-colour TGA files: uncompressed (type 2) at 16, 24 and 32
// bits per pixel, run-length encoded (type 10) at 24 and 32.
class TgaDecoder final : public ImageDecoder {
 public:
  std::string_view name() const override { return "TGA"; }
  // Reads the whole file, then takes it when its type byte is 2 or 10.
  bool probe(std::FILE* file, const char* path) override;
  bool decode(std::uint8_t* buffer, std::int32_t stride) override;
  std::int32_t width() const override { return width_; }
  std::int32_t height() const override { return height_; }
  void release() override;

 private:
  // A header byte, or 0 when the file is too short to hold it.
  std::uint8_t HeaderByte(std::size_t offset) const;

  // decode() without the release of the file copy.
  bool DecodePicture(std::uint8_t* buffer, std::int32_t stride) const;

  std::unique_ptr<std::uint8_t[]> data_;  // the whole file, from probe to decode
  std::size_t size_ = 0;                  // bytes actually read into data_
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
};

// Reverses the order of `rows` rows of `row_length` bytes in place.
void FlipRows(std::uint8_t* buffer, std::int32_t rows, std::int32_t row_length);

// Adds the TGA decoder to the registry once; later calls do nothing.
void RegisterTgaDecoder(DecoderRegistry& registry);

}  // namespace texcut
