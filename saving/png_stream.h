#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace texcut {

// What a PNG file holds: its size and its samples, grey (1 channel) or RGB
// (3), of 8 or 16 bits; never alpha, palette or interlacing.
struct PngLayout {
  std::int32_t width = 0;
  std::int32_t height = 0;
  int channels = 3;
  int bit_depth = 8;
};

// Bytes of one row's samples as the file stores them, without its filter byte.
std::int64_t PngRowBytes(const PngLayout& layout);

// Fills `rows` with `count` rows from row `first` (0 is the top), one after
// the other, PngRowBytes bytes each and as the file stores them (16-bit
// samples big-endian); false when they can't be had.
using PngRowSource = std::function<bool(std::int32_t first, std::int32_t count, std::uint8_t* rows)>;

// Larger than this no common reader takes (libpng's default limit), so
// such a file is refused rather than written unreadable.
inline constexpr std::int32_t kPngMaxSide = 1000000;

// Bands are deflated on their own, each ended by a flush to a byte boundary
// so that they join into one stream; run lengths reach back one byte, so a
// band loses almost nothing by not seeing the one before. A band is this
// many filtered bytes or one row: enough bands for even work across many
// cores, few enough that their flush markers and chunk headers (17 bytes
// each) don't count. A group of bands is deflated before any is written,
// which bounds the compressed bytes held. Smaller sizes give a small picture
// many bands and groups.
struct PngBanding {
  std::int64_t band_bytes = std::int64_t{1} << 18;
  std::int64_t group_bytes = std::int64_t{1} << 24;
};

// Writes the PNG file, atomically as AtomicFile does. The rows are deflated
// in bands of fixed height on the process's workers (when `shared_source`
// lets several call `rows` at once), so the file has the same bytes
// whatever the thread count. On failure returns false and, when `error` is
// given, says why there: the system's reason for a failed file step, or
// "can't write 'PATH' as PNG: WHY".
bool WritePngFile(const PngLayout& layout, const PngRowSource& rows, bool shared_source,
                  const char* path, std::string* error, const PngBanding& banding = {});

}  // namespace texcut
