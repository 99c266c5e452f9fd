#pragma once

#include <memory>

#include "imaging/decoder_registry.h"
#include "imaging/image_decoder.h"
#include "imaging/whole_file.h"

namespace texcut {

// Which HEIF files a HeifDecoder takes: all of them, or all but those whose
// type box names AVIF (HasAvifBrand), which the program leaves to
// AvifDecoder.
enum class HeifFiles { kAll, kAllButAvif };

// HEIF pictures (HEIC from phones, AVIF) through libheif: the primary image
// with the container's rotation, mirror and crop applied as libheif does by
// default, alpha dropped like a PNG's, higher bit depths scaled (rounded) to
// 8 bits.
class HeifDecoder final : public ImageDecoder {
 public:
  explicit HeifDecoder(HeifFiles files = HeifFiles::kAll);
  ~HeifDecoder() override;
  HeifDecoder(const HeifDecoder&) = delete;
  HeifDecoder& operator=(const HeifDecoder&) = delete;

  std::string_view name() const override { return "HEIF"; }
  // Checks the file-type box, then reads the file and its boxes: the size is
  // the primary image's as shown (after rotation and crop).
  bool probe(std::FILE* file, const char* path) override;
  bool decode(std::uint8_t* buffer, std::int32_t stride) override;
  // libheif hands over the whole picture: it goes straight into the words.
  bool writes_words() const override { return true; }
  bool decode_words(std::uint32_t* pixels, std::ptrdiff_t stride) override;
  std::int32_t width() const override { return width_; }
  std::int32_t height() const override { return height_; }
  void release() override;
  std::uint64_t least_file_bytes() const override { return LeastCompressedBytes(width_, height_); }

 private:
  struct Handles;  // libheif's context and image handle

  // Decodes the picture into `rows` (see heif_decoder.cpp) and ends it.
  template <typename Rows>
  bool Deliver(const Rows& rows);

  HeifFiles files_;
  WholeFile bytes_;  // libheif reads from it without copying
  std::unique_ptr<Handles> heif_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
};

// Adds the HEIF decoder, taking `files`, to the registry once; later calls
// do nothing.
void RegisterHeifDecoder(DecoderRegistry& registry, HeifFiles files = HeifFiles::kAll);

}  // namespace texcut
