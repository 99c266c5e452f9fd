#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/geometry.h"
#include "base/stop_request.h"
#include "imaging/library_messages.h"

namespace texcut {

// One picture format the registry can offer a file to. A decoder keeps its own
// per-picture state from an accepting probe() to the end of decode() (or to
// release(), when the load is abandoned in between); only one picture is
// loaded at a time.
class ImageDecoder {
 public:
  virtual ~ImageDecoder() = default;

  // Short format name ("TGA", "TIFF", ...); also what guards registration.
  virtual std::string_view name() const = 0;

  // Given the open picture file positioned at offset 0 and its path: true to
  // take the picture (width and height are then known), false to refuse it,
  // having released everything taken.
  virtual bool probe(std::FILE* file, const char* path) = 0;

  // Writes the accepted picture into a DecodeBuffer: rows top to bottom,
  // blue, green, red bytes, `stride` bytes per row, height + 1 rows, already
  // zero-filled. Returns true when every row was decoded; the picture is made
  // from the buffer either way. Ends the per-picture state.
  virtual bool decode(std::uint8_t* buffer, std::int32_t stride) = 0;

  // A decoder whose library hands over the whole picture at once may write
  // it straight as the loaded picture's words instead (0x00RRGGBB, `stride`
  // words from one row to the next, already zero-filled), saving a
  // picture-sized buffer and a pass over it; what it returns and ends is as
  // for decode(). Only called when writes_words() says so.
  virtual bool writes_words() const { return false; }
  virtual bool decode_words(std::uint32_t* /*pixels*/, std::ptrdiff_t /*stride*/) {
    release();
    return false;
  }

  // A decoder that can read part of the accepted picture, so that a caller
  // needing only that part keeps no more of the picture than it: writes
  // `part` (inside the picture) as its words (0x00RRGGBB, the part's top
  // left first, `stride` words from one row to the next, already
  // zero-filled), reading no further into the file than the format needs
  // for the part's last row. The pixels are those decode() gives there;
  // what it returns and ends is as for decode(). Only called when
  // reads_part() says so.
  virtual bool reads_part() const { return false; }
  virtual bool decode_part(const Rect& /*part*/, std::uint32_t* /*pixels*/,
                           std::ptrdiff_t /*stride*/) {
    release();
    return false;
  }

  virtual std::int32_t width() const = 0;
  virtual std::int32_t height() const = 0;

  // Drops the per-picture state of an accepted picture that will not be
  // decoded. Harmless when nothing is held.
  virtual void release() = 0;

  // A request that a long decode looks at now and then, ending as if the
  // file ended there. Set through the registry.
  void set_stop(StopRequest stop) { stop_ = stop; }

  // Where the library's warnings go, and its errors when a probe fails,
  // instead of standard error; a decode's error becomes its Shortfall
  // reason; nor does the decoder print a line of its own. Null (the
  // default) leaves the library's own handlers and lines. Set through the
  // registry; must outlive every load.
  void set_messages(LibraryMessages* messages) { messages_ = messages; }

  // The fewest bytes a file holding the whole accepted picture can
  // plausibly have; 0 where the format says nothing of it. A caller that
  // does not take a header at its word refuses a smaller file before
  // allocating the picture.
  virtual std::uint64_t least_file_bytes() const { return 0; }

  // What a decoder could tell of a decode() that returned false: whether
  // none of the picture came (it stays black) and why, in the library's
  // words; then forgotten. Nothing told is a damaged picture of unknown
  // cause.
  struct Shortfall {
    bool nothing = false;
    std::string reason;
  };
  Shortfall TakeShortfall() { return std::exchange(shortfall_, Shortfall{}); }

 protected:
  void ReportShortfall(bool nothing, std::string reason) {
    shortfall_ = Shortfall{nothing, std::move(reason)};
  }

  StopRequest stop_;
  LibraryMessages* messages_ = nullptr;

 private:
  Shortfall shortfall_;
};

// The fewest bytes a picture of a format that can describe a flat colour in
// next to nothing (WebP, JPEG XL, HEIF) is taken from: one per 4096 pixels
// beyond the first 4 megapixels. A photo at the lowest quality any encoder
// offers keeps ten times that; a larger header in fewer bytes is a bomb (a
// 34-byte WebP of 16383 x 16383 would take 1.9 GB).
inline constexpr std::uint64_t kFreeCompressedPixels = std::uint64_t{1} << 22;
inline constexpr std::uint64_t kPixelsPerCompressedByte = 4096;
inline std::uint64_t LeastCompressedBytes(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return 0;
  const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  return pixels <= kFreeCompressedPixels ? 0 : pixels / kPixelsPerCompressedByte;
}

// `count` blue, green, red byte triples as 0x00RRGGBB words.
inline void BgrRowToWords(const std::uint8_t* src, std::uint32_t* dst, std::int32_t count) {
  for (std::int32_t x = 0; x < count; ++x, src += 3) {
    dst[x] = std::uint32_t{src[2]} << 16 | std::uint32_t{src[1]} << 8 | src[0];
  }
}

// Row length of a DecodeBuffer: 3 x width raised to the next multiple of 4.
constexpr std::int64_t DecodeStride(std::int64_t width) { return 3 * width + width % 4; }

// The most pixels a picture may have, whatever its format: 2^28 (268
// megapixels, 16384 x 16384). The largest medium-format and stitched photos
// in common use (150 to 200 megapixels) stay below it, while what a picture
// at the bound costs stays affordable: a DecodeBuffer under 768 MiB and the
// loaded 32-bit picture at 1 GiB. Beyond it a header is not taken at its word.
// Fuzzing builds lower it, so that the time a unit takes measures the
// loaders' logic rather than the size a header claims.
#ifndef TEXCUT_MAX_PICTURE_PIXELS
#define TEXCUT_MAX_PICTURE_PIXELS (std::int64_t{1} << 28)
#endif
inline constexpr std::int64_t kMaxPicturePixels = TEXCUT_MAX_PICTURE_PIXELS;

// Bytes of a DecodeBuffer (height + 1 rows, the last one spare), or nothing
// when the size is not positive, the picture has more than kMaxPicturePixels
// pixels or the block would not fit in 32 bits.
inline std::optional<std::uint32_t> DecodeBufferBytes(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  if (width > kMaxPicturePixels || height > kMaxPicturePixels ||
      width * height > kMaxPicturePixels) {
    return std::nullopt;
  }
  const std::int64_t stride = DecodeStride(width);
  if (stride > INT32_MAX || height >= INT32_MAX) return std::nullopt;
  const std::uint64_t bytes = static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height + 1);
  if (bytes > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(bytes);
}

}  // namespace texcut
