#include "imaging/system_loader.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace texcut {

namespace {

// No picture larger than this is made, so that its 32-bit pixels stay within
// a 32-bit byte count.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;
// A header may ask for at most this many pixels per byte of file. Run-length
// codes reach about 128 pixels per byte; only pictures made mostly of skipped
// runs get more, and those are refused rather than allocated on the header's
// word.
constexpr std::uint64_t kPixelsPerFileByte = 128;
// Any picture this small may come from any file.
constexpr std::uint64_t kFreePixels = 1 << 16;
// Icon files are read whole; no real one comes near this.
constexpr std::uint64_t kMaxIconFileBytes = std::uint64_t{256} << 20;
constexpr std::size_t kChunkBytes = 64 * 1024;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a regular file for reading and reports its size.
File OpenRegularFile(const char* path, std::uint64_t& size) {
  if (path == nullptr || *path == '\0') return nullptr;
  File file(std::fopen(path, "rb"));
  if (!file) return nullptr;
  struct stat st {};
  if (fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  size = static_cast<std::uint64_t>(st.st_size);
  return file;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// One gdk-pixbuf loader of a fixed type. It refuses, before any pixel memory
// is taken, a picture whose header asks for more pixels than `pixel_limit`.
class PixbufLoader {
 public:
  PixbufLoader(const char* type, std::uint64_t pixel_limit) : pixel_limit_(pixel_limit) {
    GError* raw = nullptr;
    loader_ = gdk_pixbuf_loader_new_with_type(type, &raw);
    Error error(raw);
    if (loader_ != nullptr) {
      g_signal_connect(loader_, "size-prepared", G_CALLBACK(&PixbufLoader::OnSizePrepared), this);
      g_signal_connect(loader_, "area-prepared", G_CALLBACK(&PixbufLoader::OnAreaPrepared),
                       nullptr);
    }
  }
  ~PixbufLoader() {
    if (loader_ == nullptr) return;
    // A loader dropped without being closed complains and keeps its module state.
    if (!closed_) gdk_pixbuf_loader_close(loader_, nullptr);
    g_object_unref(loader_);
  }
  PixbufLoader(const PixbufLoader&) = delete;
  PixbufLoader& operator=(const PixbufLoader&) = delete;

  explicit operator bool() const { return loader_ != nullptr; }

  bool Write(const std::uint8_t* data, std::size_t count) {
    if (closed_ || too_big_) return false;
    GError* raw = nullptr;
    const bool ok = gdk_pixbuf_loader_write(loader_, data, count, &raw);
    Error error(raw);
    return ok && !too_big_;
  }

  // Ends the data; the finished picture (owned by the loader) or nullptr.
  GdkPixbuf* Finish() {
    if (closed_) return nullptr;
    closed_ = true;
    GError* raw = nullptr;
    const bool ok = gdk_pixbuf_loader_close(loader_, &raw);
    Error error(raw);
    if (!ok || too_big_) return nullptr;
    return gdk_pixbuf_loader_get_pixbuf(loader_);
  }

 private:
  static void OnSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    auto* self = static_cast<PixbufLoader*>(data);
    if (width > 0 && height > 0 &&
        std::uint64_t(width) * std::uint64_t(height) <= self->pixel_limit_) {
      return;
    }
    // A size of 0 x 0 makes the module stop before it allocates the picture.
    self->too_big_ = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }

  // The modules leave rows that the file never reaches uninitialised; they
  // become black (and transparent), as with the decoders.
  static void OnAreaPrepared(GdkPixbufLoader* loader, gpointer) {
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf == nullptr) return;
    guint length = 0;
    guint8* pixels = gdk_pixbuf_get_pixels_with_length(pixbuf, &length);
    std::fill(pixels, pixels + length, guint8{0});
  }

  GdkPixbufLoader* loader_ = nullptr;
  std::uint64_t pixel_limit_;
  bool closed_ = false;
  bool too_big_ = false;
};

std::uint64_t PixelLimit(std::uint64_t file_bytes) {
  return std::min(kMaxPixels, std::max(kFreePixels, file_bytes * kPixelsPerFileByte));
}

// Copies the loader's picture: colour only for a bitmap, with straight alpha
// (opaque where the picture has none) for an icon.
std::unique_ptr<SourceImage> FromPixbuf(const GdkPixbuf* pixbuf, SourceKind kind) {
  if (pixbuf == nullptr) return nullptr;
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels != (alpha ? 4 : 3)) {
    return nullptr;
  }
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
  if (width <= 0 || height <= 0 || rowstride <= 0) return nullptr;
  const auto row_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  if (static_cast<std::size_t>(rowstride) < row_bytes ||
      gdk_pixbuf_get_byte_length(pixbuf) <
          static_cast<std::size_t>(rowstride) * static_cast<std::size_t>(height - 1) + row_bytes) {
    return nullptr;
  }
  auto image = SourceImage::Create(kind, width, height);
  if (!image) return nullptr;
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const bool keep_alpha = kind == SourceKind::kIcon;
  for (int y = 0; y < height; ++y) {
    const guint8* src = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowstride);
    std::uint32_t* dst = image->row(y);
    for (int x = 0; x < width; ++x, src += channels) {
      std::uint32_t a = 0;
      if (keep_alpha) a = alpha ? src[3] : 0xFF;
      dst[x] = a << 24 | std::uint32_t{src[0]} << 16 | std::uint32_t{src[1]} << 8 | src[2];
    }
  }
  return image;
}

// Feeds bytes to the loader in chunks, stopping at the first refusal.
bool FeedBytes(PixbufLoader& loader, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += kChunkBytes) {
    if (!loader.Write(bytes.data() + at, std::min(kChunkBytes, bytes.size() - at))) return false;
  }
  return true;
}

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// ---- bitmap files -----------------------------------------------------------

constexpr std::size_t kFileHeaderBytes = 14;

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

// Feeds a bitmap file in chunks, dropping the bytes between where the module
// will look for the rows and where they are; stops at the first refusal.
bool FeedBitmap(PixbufLoader& loader, std::FILE* file) {
  std::vector<std::uint8_t> chunk(kChunkBytes);
  std::optional<BitmapLayout> layout;
  std::uint64_t pos = 0;
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
    if (pos == 0) {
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

// ---- icon files -------------------------------------------------------------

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
  if (std::uint64_t{image.width} * image.height > kMaxPixels) return std::nullopt;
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

std::unique_ptr<SourceImage> LoadBitmapFile(const char* path) {
  std::uint64_t size = 0;
  File file = OpenRegularFile(path, size);
  if (!file) return nullptr;
  PixbufLoader loader("bmp", PixelLimit(size));
  if (!loader || !FeedBitmap(loader, file.get())) return nullptr;
  return FromPixbuf(loader.Finish(), SourceKind::kBitmap);
}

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
  auto icon = FromPixbuf(loader.Finish(), SourceKind::kIcon);
  if (!icon || icon->width() != static_cast<std::int32_t>(image->width) ||
      icon->height() != static_cast<std::int32_t>(image->height)) {
    return nullptr;
  }
  if (image->bits == 32) MaskWhenAlphaIsEmpty(*icon, single);
  return icon;
}

}  // namespace texcut
