#include "imaging/pixbuf_loader.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

#include "base/regular_file.h"

namespace texcut {

namespace {

// A header may ask for at most this many pixels per byte of file. Run-length
// codes reach about 128 pixels per byte; only pictures made mostly of skipped
// runs get more, and those are refused rather than allocated on the header's
// word.
constexpr std::uint64_t kPixelsPerFileByte = 128;
// Any picture this small may come from any file.
constexpr std::uint64_t kFreePixels = 1 << 16;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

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

}  // namespace

File OpenRegularFile(const char* path, std::uint64_t& size) {
  RegularFile regular = RegularFile::Open(path);
  size = regular.size();
  return File(regular.ReleaseToStdio());
}

std::uint64_t PixelLimit(std::uint64_t file_bytes) {
  // Never past the bound every decoder keeps to.
  constexpr auto kMax = static_cast<std::uint64_t>(kMaxPicturePixels);
  return std::min(kMax, std::max(kFreePixels, file_bytes * kPixelsPerFileByte));
}

// Lives on the heap so that the callbacks' pointer to it stays put.
struct PixbufLoader::State {
  GdkPixbufLoader* loader = nullptr;
  std::uint64_t pixel_limit = 0;
  bool closed = false;
  bool too_big = false;

  static void OnSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    auto* self = static_cast<State*>(data);
    if (width > 0 && height > 0 &&
        std::uint64_t(width) * std::uint64_t(height) <= self->pixel_limit) {
      return;
    }
    // A size of 0 x 0 makes the module stop before it allocates the picture.
    self->too_big = true;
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
};

PixbufLoader::PixbufLoader(const char* type, std::uint64_t pixel_limit)
    : state_(std::make_unique<State>()) {
  state_->pixel_limit = pixel_limit;
  GError* raw = nullptr;
  state_->loader = gdk_pixbuf_loader_new_with_type(type, &raw);
  Error error(raw);
  if (state_->loader != nullptr) {
    g_signal_connect(state_->loader, "size-prepared", G_CALLBACK(&State::OnSizePrepared),
                     state_.get());
    g_signal_connect(state_->loader, "area-prepared", G_CALLBACK(&State::OnAreaPrepared),
                     nullptr);
  }
}

PixbufLoader::~PixbufLoader() {
  if (state_->loader == nullptr) return;
  // A loader dropped without being closed complains and keeps its module state.
  if (!state_->closed) gdk_pixbuf_loader_close(state_->loader, nullptr);
  g_object_unref(state_->loader);
}

PixbufLoader::operator bool() const { return state_->loader != nullptr; }

bool PixbufLoader::Write(const std::uint8_t* data, std::size_t count) {
  if (state_->closed || state_->too_big) return false;
  GError* raw = nullptr;
  const bool ok = gdk_pixbuf_loader_write(state_->loader, data, count, &raw);
  Error error(raw);
  return ok && !state_->too_big;
}

std::unique_ptr<SourceImage> PixbufLoader::Finish(SourceKind kind) {
  if (state_->closed) return nullptr;
  state_->closed = true;
  GError* raw = nullptr;
  const bool ok = gdk_pixbuf_loader_close(state_->loader, &raw);
  Error error(raw);
  if (!ok || state_->too_big) return nullptr;
  return FromPixbuf(gdk_pixbuf_loader_get_pixbuf(state_->loader), kind);
}

bool FeedBytes(PixbufLoader& loader, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += kChunkBytes) {
    if (!loader.Write(bytes.data() + at, std::min(kChunkBytes, bytes.size() - at))) return false;
  }
  return true;
}

}  // namespace texcut
