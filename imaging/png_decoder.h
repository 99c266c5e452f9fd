#pragma once

#include <memory>

#include "imaging/decoder_registry.h"
#include "imaging/image_decoder.h"

namespace texcut {

// PNG pictures through libpng: every colour type and bit depth is turned into
// 8-bit blue, green, red by the library's read transformations, alpha and
// transparency dropped, and the rows are written straight into the buffer.
class PngDecoder final : public ImageDecoder {
 public:
  PngDecoder();
  ~PngDecoder() override;
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  std::string_view name() const override { return "PNG"; }
  // Compares the signature, then reads the chunks up to the image data; the
  // stream is left there for decode().
  bool probe(std::FILE* file, const char* path) override;
  bool decode(std::uint8_t* buffer, std::int32_t stride) override;
  // Rows are read down to the part's last one, each through one row of
  // memory; an interlaced picture's passes need all of it, so not those.
  bool reads_part() const override { return png_ != nullptr && !interlaced_; }
  bool decode_part(const Rect& part, std::uint32_t* pixels, std::ptrdiff_t stride) override;
  std::int32_t width() const override { return width_; }
  std::int32_t height() const override { return height_; }
  void release() override;
  // What deflate needs at its best for the picture's filtered rows.
  std::uint64_t least_file_bytes() const override;

  // libpng's read and info structures, destroyed together (named here for
  // the library's callbacks).
  struct Handles;

 private:
  std::unique_ptr<Handles> png_;  // from an accepting probe to the end of decode
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  int bit_depth_ = 0;
  int color_type_ = 0;
  bool interlaced_ = false;
};

// Adds the PNG decoder to the registry once; later calls do nothing.
void RegisterPngDecoder(DecoderRegistry& registry);

}  // namespace texcut
