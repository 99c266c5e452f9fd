#include "imaging/tiff_decoder.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace texcut {

namespace {

// Swallows a library message; returning 1 also keeps libtiff from passing it
// on to its process-wide handlers, which would write it to standard error.
int DiscardMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OpenOptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

struct RasterFree {
  void operator()(std::uint32_t* raster) const { _TIFFfree(raster); }
};

// Opens a TIFF whose every error and warning, including those raised before
// the handle exists, goes to DiscardMessage. The handlers belong to this one
// handle, so nothing process-wide is changed.
TIFF* OpenSilently(const char* path) {
  const std::unique_ptr<TIFFOpenOptions, OpenOptionsFree> options(TIFFOpenOptionsAlloc());
  // Without the options the library would speak on standard error.
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), DiscardMessage, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), DiscardMessage, nullptr);
  // "r" alone: in libtiff's mode string 'b' asks for big-endian output and
  // means nothing when reading.
  return TIFFOpenExt(path, "r", options.get());
}

}  // namespace

void TiffDecoder::TiffCloser::operator()(TIFF* handle) const { TIFFClose(handle); }

bool TiffDecoder::probe(std::FILE*, const char* path) {
  release();
  width_ = 0;
  height_ = 0;
  if (path == nullptr) return false;
  handle_.reset(OpenSilently(path));
  if (!handle_) return false;

  std::uint32_t width = 0;
  std::uint32_t length = 0;
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetField(handle_.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(handle_.get(), TIFFTAG_IMAGELENGTH, &length);
  TIFFGetField(handle_.get(), TIFFTAG_COMPRESSION, &compression);

  // Every field goes out as a signed int, so a size beyond INT32_MAX shows
  // as a negative number. A caller that takes the libraries' words itself
  // (the perspective mode) has standard output for its own report.
  if (messages_ == nullptr) std::printf("TIFF: %dx%d - Compression: %d\n", static_cast<int>(width),
              static_cast<int>(length), static_cast<int>(compression));

  // Old-style Deflate and old-style JPEG are not taken.
  if (compression == COMPRESSION_DEFLATE || compression == COMPRESSION_OJPEG) {
    release();
    return false;
  }
  // A missing size tag reads as 0; neither that nor a size the signed
  // accessors cannot carry makes a picture.
  if (width == 0 || length == 0 || width > INT32_MAX || length > INT32_MAX) {
    release();
    return false;
  }
  width_ = static_cast<std::int32_t>(width);
  height_ = static_cast<std::int32_t>(length);
  return true;
}

bool TiffDecoder::decode(std::uint8_t* buffer, std::int32_t stride) {
  if (!handle_) return false;
  const auto width = static_cast<std::uint32_t>(width_);
  const auto height = static_cast<std::uint32_t>(height_);
  bool decoded = false;

  const std::uint64_t raster_bytes = std::uint64_t{width} * height * 4;
  if (buffer != nullptr && raster_bytes <= UINT32_MAX) {
    const std::unique_ptr<std::uint32_t, RasterFree> raster(
        static_cast<std::uint32_t*>(_TIFFmalloc(static_cast<tmsize_t>(raster_bytes))));
    // Not stopping at the first bad strip keeps whatever the rest of a
    // damaged file still holds.
    if (raster && TIFFReadRGBAImage(handle_.get(), width, height, raster.get(), 0)) {
      // The raster's first row is the bottom of the picture.
      for (std::uint32_t i = 0; i < height; ++i) {
        const std::uint32_t* src = raster.get() + std::size_t{i} * width;
        std::uint8_t* dst = buffer + std::size_t{height - 1 - i} * static_cast<std::size_t>(stride);
        for (std::uint32_t x = 0; x < width; ++x, dst += 3) {
          const std::uint32_t abgr = src[x];
          dst[0] = static_cast<std::uint8_t>(TIFFGetB(abgr));
          dst[1] = static_cast<std::uint8_t>(TIFFGetG(abgr));
          dst[2] = static_cast<std::uint8_t>(TIFFGetR(abgr));
        }
      }
      decoded = true;
    }
  }
  release();
  return decoded;
}

void TiffDecoder::release() { handle_.reset(); }

void RegisterTiffDecoder(DecoderRegistry& registry) {
  if (registry.IsRegistered("TIFF")) return;
  registry.RegisterDecoder(std::make_unique<TiffDecoder>());
}

}  // namespace texcut
