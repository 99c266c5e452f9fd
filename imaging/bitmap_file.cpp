#include "imaging/system_loader.h"

// Bitmap files through the desktop's bitmap loader, with the file's layout
// mended where the loader would misread it.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "imaging/pixbuf_loader.h"

namespace texcut {

namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kLargestInfoHeader = 124;

// Where the bitmap module looks for the pixel rows, against where the file
// header puts them. The module reads a bit-field picture's rows straight after
// the masks, and mis-skips any gap after a colour table, so the bytes between
// the two places are dropped and the header is made to agree.
struct BitmapLayout {
  std::uint64_t expected = 0;  // where the module starts reading rows
  std::uint64_t declared = 0;  // where the file says the rows start
};

std::optional<BitmapLayout> ReadBitmapLayout(const std::uint8_t* file, std::size_t size) {
  if (size < kFileHeaderBytes + 4) return std::nullopt;
  const std::uint32_t info = Le32(file + kFileHeaderBytes);
  const std::uint8_t* h = file + kFileHeaderBytes;
  std::uint32_t bits = 0;
  std::uint32_t compression = 0;
  std::uint64_t colours = 0;
  std::uint64_t entry_bytes = 4;
  if (info == 12) {
    if (size < kFileHeaderBytes + 12) return std::nullopt;
    bits = Le16(h + 10);
    entry_bytes = 3;
  } else if (info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124) {
    if (size < kFileHeaderBytes + 40) return std::nullopt;
    bits = Le16(h + 14);
    compression = Le32(h + 16);
    colours = Le32(h + 32);
  } else {
    return std::nullopt;
  }
  BitmapLayout layout;
  layout.declared = Le32(file + 10);
  const std::uint64_t headers = kFileHeaderBytes + info;
  if (bits >= 1 && bits <= 8) {
    const std::uint64_t table = std::uint64_t{1} << bits;
    if (colours > table) return std::nullopt;  // the module refuses these
    layout.expected = headers + (colours != 0 ? colours : table) * entry_bytes;
  } else if ((bits == 16 || bits == 32) && compression == 3) {
    const bool masks_in_header = info == 52 || info == 56 || info == 108 || info == 124;
    layout.expected = headers + (masks_in_header ? 0 : 12);
  } else {
    return std::nullopt;  // rows found through the header's offset
  }
  if (layout.expected == layout.declared) return std::nullopt;
  return layout;
}

// Whether the header asks for a larger colour table than its depth allows.
// The module refuses such a file, but only after taking a buffer of the
// asked size (the count times four, wrapped to 32 bits: up to 4 GiB on a
// header's word), so it is refused before the module sees it.
bool ColourCountTooLarge(const std::uint8_t* file, std::size_t size) {
  if (size < kFileHeaderBytes + 40 || Le32(file + kFileHeaderBytes) < 40) return false;
  const std::uint8_t* h = file + kFileHeaderBytes;
  const std::uint32_t bits = Le16(h + 14);
  return bits >= 1 && bits <= 8 && Le32(h + 32) > (std::uint32_t{1} << bits);
}

// Feeds a bitmap file in chunks, dropping the bytes between where the module
// will look for the rows and where they are; stops at the first refusal.
bool FeedBitmap(PixbufLoader& loader, std::FILE* file, std::uint64_t file_size) {
  std::vector<std::uint8_t> chunk(kChunkBytes);
  std::optional<BitmapLayout> layout;
  std::uint64_t pos = 0;
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
    if (pos == 0) {
      if (ColourCountTooLarge(chunk.data(), got)) return false;
      // The module buffers a header of whatever size it claims (up to 4 GiB)
      // before refusing any larger than the largest it knows.
      if (got >= kFileHeaderBytes + 4 && Le32(chunk.data() + kFileHeaderBytes) > kLargestInfoHeader) {
        return false;
      }
      // It also buffers the whole gap up to where the rows are said to
      // start; rows said to start past the file's end are not there at all.
      if (got >= kFileHeaderBytes && Le32(chunk.data() + 10) > file_size) return false;
      layout = ReadBitmapLayout(chunk.data(), got);
      if (layout) {
        const auto offset = static_cast<std::uint32_t>(layout->expected);
        for (int i = 0; i < 4; ++i) chunk[10 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
      }
    }
    const std::uint64_t end = pos + got;
    std::uint64_t skip_from = end, skip_to = end;
    if (layout && layout->declared > layout->expected) {
      skip_from = std::clamp(layout->expected, pos, end);
      skip_to = std::clamp(layout->declared, pos, end);
    }
    if (skip_from > pos && !loader.Write(chunk.data(), skip_from - pos)) return false;
    if (end > skip_to && !loader.Write(chunk.data() + (skip_to - pos), end - skip_to)) return false;
    pos = end;
    if (got < chunk.size()) return !std::ferror(file);
  }
}

}  // namespace

std::unique_ptr<SourceImage> LoadBitmapFile(const char* path) {
  std::uint64_t size = 0;
  File file = OpenRegularFile(path, size);
  if (!file) return nullptr;
  PixbufLoader loader("bmp", PixelLimit(size));
  if (!loader || !FeedBitmap(loader, file.get(), size)) return nullptr;
  return loader.Finish(SourceKind::kBitmap);
}

}  // namespace texcut
