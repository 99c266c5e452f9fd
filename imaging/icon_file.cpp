#include "imaging/system_loader.h"

// Icon and cursor files: the chosen image is rebuilt as a single-image icon
// and handed to the desktop's icon loader.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "imaging/pixbuf_loader.h"

namespace texcut {

namespace {

// Icon files are read whole; no real one comes near this.
constexpr std::uint64_t kMaxIconFileBytes = std::uint64_t{256} << 20;

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v);
  Put16(out, v >> 16);
}

constexpr std::size_t kIconDirBytes = 6;
constexpr std::size_t kIconEntryBytes = 16;
constexpr std::size_t kInfoHeaderBytes = 40;

std::uint64_t RowBytes(std::uint64_t width, std::uint64_t bits) {
  return (width * bits + 31) / 32 * 4;
}

// One image of an icon file, as its own bitmap header describes it.
struct IconImage {
  std::size_t entry = 0;   // offset of its directory entry
  std::size_t header = 0;  // offset of its bitmap header
  std::uint32_t width = 0;
  std::uint32_t height = 0;  // of the picture, without the mask
  std::uint32_t bits = 0;
  std::uint32_t file_colours = 0;  // colour table entries in the file
  std::size_t pixels = 0;          // offset of the colour rows, then the mask rows
};

// The image an entry points at, if it is an uncompressed bitmap that lies
// wholly within the file. Images stored as PNG are passed over: only the
// bitmap form is read.
std::optional<IconImage> ReadIconImage(const std::vector<std::uint8_t>& file, std::size_t entry) {
  const std::uint64_t offset = Le32(&file[entry + 12]);
  if (offset + kInfoHeaderBytes > file.size()) return std::nullopt;
  const std::uint8_t* h = &file[offset];
  const auto width = static_cast<std::int32_t>(Le32(h + 4));
  const auto both_heights = static_cast<std::int32_t>(Le32(h + 8));
  const std::uint32_t bits = Le16(h + 14);
  const std::uint32_t colours = Le32(h + 32);
  if (Le32(h) != kInfoHeaderBytes || width <= 0 || both_heights < 2 || Le32(h + 16) != 0) {
    return std::nullopt;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return std::nullopt;
  }
  IconImage image;
  image.entry = entry;
  image.header = static_cast<std::size_t>(offset);
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(both_heights / 2);
  image.bits = bits;
  if (std::int64_t{image.width} * image.height > kMaxPicturePixels) return std::nullopt;
  image.file_colours = colours != 0 || bits > 8 ? colours : 1u << bits;
  const std::uint64_t pixels = offset + kInfoHeaderBytes + std::uint64_t{image.file_colours} * 4;
  const std::uint64_t rows = RowBytes(image.width, bits) + RowBytes(image.width, 1);
  if (pixels + rows * image.height > file.size()) return std::nullopt;
  image.pixels = static_cast<std::size_t>(pixels);
  return image;
}

// The largest image, and among equally large ones the deepest; the first such.
std::optional<IconImage> PickIconImage(const std::vector<std::uint8_t>& file) {
  const std::size_t count = Le16(&file[4]);
  if (count == 0 || kIconDirBytes + count * kIconEntryBytes > file.size()) return std::nullopt;
  std::optional<IconImage> best;
  for (std::size_t i = 0; i < count; ++i) {
    const auto image = ReadIconImage(file, kIconDirBytes + i * kIconEntryBytes);
    if (!image) continue;
    const auto area = [](const IconImage& m) { return std::uint64_t{m.width} * m.height; };
    if (!best || area(*image) > area(*best) ||
        (area(*image) == area(*best) && image->bits > best->bits)) {
      best = image;
    }
  }
  return best;
}

// A file holding just the chosen image, in the plain form the icon module
// reads correctly. Left to itself the module shows the image with the most
// bytes rather than the largest, reads colour tables by index without bounds,
// and draws one-bit images black and white whatever their colours. So the
// directory names one image, its colour table is made full, and a one-bit
// image is widened to eight bits.
std::vector<std::uint8_t> SingleImageIcon(const std::vector<std::uint8_t>& file,
                                          const IconImage& image) {
  const std::uint32_t bits = image.bits == 1 ? 8 : image.bits;
  const std::uint32_t table = bits <= 8 ? 1u << bits : 0;
  const std::size_t out_row = RowBytes(image.width, bits);
  const std::size_t in_row = RowBytes(image.width, image.bits);
  const std::size_t mask_row = RowBytes(image.width, 1);
  const std::size_t data_bytes = kInfoHeaderBytes + table * 4 + (out_row + mask_row) * image.height;

  std::vector<std::uint8_t> out;
  out.reserve(kIconDirBytes + kIconEntryBytes + data_bytes);
  Put16(out, 0);
  Put16(out, Le16(&file[2]));  // icon or cursor
  Put16(out, 1);
  out.insert(out.end(), &file[image.entry], &file[image.entry + 8]);
  Put32(out, static_cast<std::uint32_t>(data_bytes));
  Put32(out, kIconDirBytes + kIconEntryBytes);

  const std::uint8_t* h = &file[image.header];
  out.insert(out.end(), h, h + 14);
  Put16(out, bits);
  Put32(out, 0);  // uncompressed
  Put32(out, 0);  // image size: implied
  out.insert(out.end(), h + 24, h + 32);
  Put32(out, 0);  // colours used: the full table
  Put32(out, 0);

  const std::uint32_t kept = std::min(image.file_colours, table);
  out.insert(out.end(), h + kInfoHeaderBytes, h + kInfoHeaderBytes + kept * 4);
  out.resize(out.size() + (table - kept) * 4, 0);

  const std::uint8_t* rows = &file[image.pixels];
  for (std::uint32_t y = 0; y < image.height; ++y, rows += in_row) {
    if (image.bits == 1) {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        out.push_back((rows[x / 8] >> (7 - x % 8)) & 1);
      }
      out.resize(out.size() + (out_row - image.width), 0);
    } else {
      out.insert(out.end(), rows, rows + in_row);
    }
  }
  out.insert(out.end(), rows, rows + mask_row * image.height);
  return out;
}

// A 32-bit image whose alpha is zero everywhere was drawn before icons had
// alpha: its mask says what is transparent.
void MaskWhenAlphaIsEmpty(SourceImage& icon, const std::vector<std::uint8_t>& single) {
  const std::size_t count = static_cast<std::size_t>(icon.width()) * icon.height();
  const std::uint32_t* p = icon.pixels();
  if (std::any_of(p, p + count, [](std::uint32_t v) { return (v >> 24) != 0; })) return;
  const std::size_t mask_row = RowBytes(static_cast<std::uint64_t>(icon.width()), 1);
  const std::uint8_t* mask = single.data() + single.size() - mask_row * icon.height();
  for (std::int32_t y = 0; y < icon.height(); ++y) {
    const std::uint8_t* bitsrow = mask + (icon.height() - 1 - y) * mask_row;  // rows run bottom-up
    std::uint32_t* row = icon.row(y);
    for (std::int32_t x = 0; x < icon.width(); ++x) {
      const bool transparent = (bitsrow[x / 8] >> (7 - x % 8)) & 1;
      row[x] = (row[x] & 0xFFFFFF) | (transparent ? 0u : 0xFF000000u);
    }
  }
}

// Reads the rest of an open file; false on a read error or when it exceeds
// `limit` bytes.
bool ReadRest(std::FILE* file, std::vector<std::uint8_t>& bytes, std::uint64_t limit) {
  std::array<std::uint8_t, kChunkBytes> chunk;
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
    if (bytes.size() + got > limit) return false;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < chunk.size()) return !std::ferror(file);
  }
}

}  // namespace

std::unique_ptr<SourceImage> LoadIconFile(const char* path) {
  std::uint64_t size = 0;
  File file = OpenRegularFile(path, size);
  if (!file) return nullptr;
  // The directory's head decides before anything else is read, since every
  // picture that is not a bitmap is first offered here.
  std::vector<std::uint8_t> bytes(kIconDirBytes);
  if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return nullptr;
  const std::uint16_t type = Le16(&bytes[2]);
  if (Le16(&bytes[0]) != 0 || (type != 1 && type != 2) || Le16(&bytes[4]) == 0) return nullptr;
  if (!ReadRest(file.get(), bytes, kMaxIconFileBytes)) return nullptr;
  file.reset();

  const auto image = PickIconImage(bytes);
  if (!image) return nullptr;
  const std::vector<std::uint8_t> single = SingleImageIcon(bytes, *image);
  PixbufLoader loader("ico", PixelLimit(single.size()));
  if (!loader || !FeedBytes(loader, single)) return nullptr;
  auto icon = loader.Finish(SourceKind::kIcon);
  if (!icon || icon->width() != static_cast<std::int32_t>(image->width) ||
      icon->height() != static_cast<std::int32_t>(image->height)) {
    return nullptr;
  }
  if (image->bits == 32) MaskWhenAlphaIsEmpty(*icon, single);
  return icon;
}

}  // namespace texcut
