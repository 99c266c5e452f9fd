#include "imaging/heif_decoder.h"
#include "imaging/avif_brand.h"
#include "imaging/heif_grid.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstdint>

namespace texcut {

struct HeifDecoder::Handles {
  heif_context* context = nullptr;
  heif_image_handle* primary = nullptr;

  Handles() = default;
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() {
    if (primary != nullptr) heif_image_handle_release(primary);
    if (context != nullptr) heif_context_free(context);
  }
};

namespace {

// The side of a square of 2^28 pixels, the store's bound.
constexpr int kHeifSideLimit = 16384;

struct ImageReleaser {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsReleaser {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

// Where the decoded rows go: blue, green, red bytes of a DecodeBuffer, or
// the loaded picture's 0x00RRGGBB words.
struct BgrRows {
  std::uint8_t* rows;
  std::int32_t stride;  // bytes
  void Put(std::int32_t x, std::int32_t y, std::uint32_t r, std::uint32_t g, std::uint32_t b) const {
    std::uint8_t* d = rows + static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x);
    d[0] = static_cast<std::uint8_t>(b);
    d[1] = static_cast<std::uint8_t>(g);
    d[2] = static_cast<std::uint8_t>(r);
  }
};
struct WordRows {
  std::uint32_t* rows;
  std::ptrdiff_t stride;  // words
  void Put(std::int32_t x, std::int32_t y, std::uint32_t r, std::uint32_t g, std::uint32_t b) const {
    rows[y * stride + x] = r << 16 | g << 8 | b;
  }
};

// Rows of 8-bit interleaved RGB.
template <typename Rows>
void CopyRgb8(const std::uint8_t* src, int src_stride, std::int32_t width, std::int32_t rows,
              const Rows& dst) {
  for (std::int32_t y = 0; y < rows; ++y) {
    const std::uint8_t* s = src + static_cast<std::size_t>(y) * src_stride;
    for (std::int32_t x = 0; x < width; ++x, s += 3) dst.Put(x, y, s[0], s[1], s[2]);
  }
}

// Rows of interleaved RGB of `bits` bits (little-endian 16-bit words) to
// 8 bits, scaled with rounding so that full scale stays full scale (1023
// gives 255, not 255.75 cut to 255 by a shift's luck).
template <typename Rows>
void CopyRgbHigh(const std::uint8_t* src, int src_stride, int bits, std::int32_t width,
                 std::int32_t rows, const Rows& dst) {
  const std::uint32_t max = (std::uint32_t{1} << bits) - 1;
  auto scale = [max](const std::uint8_t* p) {
    const std::uint32_t v = std::min<std::uint32_t>(p[0] | p[1] << 8, max);
    return (v * 255 + max / 2) / max;
  };
  for (std::int32_t y = 0; y < rows; ++y) {
    const std::uint8_t* s = src + static_cast<std::size_t>(y) * src_stride;
    for (std::int32_t x = 0; x < width; ++x, s += 6) dst.Put(x, y, scale(s), scale(s + 2), scale(s + 4));
  }
}

}  // namespace

HeifDecoder::HeifDecoder(HeifFiles files) : files_(files) {}
HeifDecoder::~HeifDecoder() = default;

bool HeifDecoder::probe(std::FILE* file, const char*) {
  release();
  // The file-type box decides before the file is copied in.
  std::uint8_t head[12];
  if (std::fread(head, 1, sizeof head, file) != sizeof head) return false;
  const heif_filetype_result type = heif_check_filetype(head, sizeof head);
  if (type != heif_filetype_yes_supported && type != heif_filetype_maybe) return false;

  WholeFile bytes = ReadWholeFile(file);
  if (!bytes) return false;
  if (files_ == HeifFiles::kAllButAvif && HasAvifBrand(bytes.data.get(), bytes.size)) return false;
  auto handles = std::make_unique<Handles>();
  handles->context = heif_context_alloc();
  if (handles->context == nullptr) return false;
  // libheif's own bound, which it also holds a grid's assembled picture to:
  // no side beyond that of a square at the store's pixel bound. A 549-byte
  // grid declaring 26482 x 26980 under a 24 x 32 property, in a layout the
  // grid reader below does not follow, made libheif ask for 1.4 GB (found
  // by fuzz_heif).
  heif_context_set_maximum_image_size_limit(handles->context, kHeifSideLimit);
  if (heif_context_read_from_memory_without_copy(handles->context, bytes.data.get(), bytes.size,
                                                  nullptr)
          .code != heif_error_Ok) {
    return false;
  }
  if (heif_context_get_primary_image_handle(handles->context, &handles->primary).code !=
      heif_error_Ok) {
    return false;
  }
  const int w = heif_image_handle_get_width(handles->primary);
  const int h = heif_image_handle_get_height(handles->primary);
  if (w <= 0 || h <= 0) return false;
  // A grid's tiles are assembled into a picture of the size its descriptor
  // declares, which libheif does not hold against the image-size property:
  // a file of 549 bytes claiming a grid of 28000 x 28000 under a property
  // of 24 x 32 made it allocate 2.4 GB (found by fuzz_heif). The same goes
  // for an overlay's canvas and for an identity of either (a 652-byte
  // overlay of 16000 x 16000 under 256 x 192 took 1.5 GB). The two must
  // agree (the property describes the derived picture), so a larger one is
  // refused here, before the store's bound and a batch's memory reckoning
  // take the property's word.
  if (!HeifDerivedSourcesAreImages(bytes.data.get(), bytes.size)) return false;
  if (const auto grid = HeifDerivedOutputSize(bytes.data.get(), bytes.size)) {
    const std::uint64_t declared = std::uint64_t{grid->first} * grid->second;
    const std::uint64_t property =
        std::uint64_t(heif_image_handle_get_ispe_width(handles->primary)) *
        std::uint64_t(heif_image_handle_get_ispe_height(handles->primary));
    if (declared > property) return false;
  }

  width_ = w;
  height_ = h;
  bytes_ = std::move(bytes);
  heif_ = std::move(handles);
  return true;
}

bool HeifDecoder::decode(std::uint8_t* buffer, std::int32_t stride) {
  if (buffer == nullptr || stride < 3 * static_cast<std::int64_t>(width_)) {
    release();
    return false;
  }
  return Deliver(BgrRows{buffer, stride});
}

bool HeifDecoder::decode_words(std::uint32_t* pixels, std::ptrdiff_t stride) {
  if (pixels == nullptr || stride < width_) {
    release();
    return false;
  }
  return Deliver(WordRows{pixels, stride});
}

template <typename Rows>
bool HeifDecoder::Deliver(const Rows& rows) {
  if (!heif_) return false;
  const int bits = heif_image_handle_get_luma_bits_per_pixel(heif_->primary);
  const bool high = bits > 8;
  std::unique_ptr<heif_decoding_options, OptionsReleaser> options(heif_decoding_options_alloc());
  heif_image* raw = nullptr;
  const heif_error error = heif_decode_image(
      heif_->primary, &raw, heif_colorspace_RGB,
      high ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB, options.get());
  std::unique_ptr<heif_image, ImageReleaser> image(raw);
  bool complete = error.code == heif_error_Ok && image != nullptr;
  if (!complete) {
    // libheif gives all of the picture or none of it.
    ReportShortfall(true, error.message != nullptr && *error.message != '\0'
                              ? std::string("libheif: ") + error.message
                              : std::string("libheif could not decode the picture"));
  }
  if (complete) {
    int src_stride = 0;
    const std::uint8_t* src =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &src_stride);
    const int got_w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int got_h = heif_image_get_height(image.get(), heif_channel_interleaved);
    const int range = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
    // The decoded picture should have the size the handle announced; only
    // what lies inside both is copied should they ever disagree.
    const std::int32_t w = std::min<std::int32_t>(width_, got_w);
    const std::int32_t h = std::min<std::int32_t>(height_, got_h);
    if (src == nullptr || w <= 0 || h <= 0 || (high && (range <= 8 || range > 16))) {
      complete = false;
      ReportShortfall(true, "libheif gave a picture of a kind it was not asked for");
    } else {
      if (high) {
        CopyRgbHigh(src, src_stride, range, w, h, rows);
      } else {
        CopyRgb8(src, src_stride, w, h, rows);
      }
      complete = w == width_ && h == height_;
      if (!complete) ReportShortfall(false, "libheif gave a smaller picture than the file declares");
    }
  }
  release();
  return complete;
}

void HeifDecoder::release() {
  heif_.reset();
  bytes_ = WholeFile{};
}

void RegisterHeifDecoder(DecoderRegistry& registry, HeifFiles files) {
  if (registry.IsRegistered("HEIF")) return;
  registry.RegisterDecoder(std::make_unique<HeifDecoder>(files));
}

}  // namespace texcut
