#include "saving/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "saving/atomic_file.h"
#include "saving/bmp_writer.h"
#include "saving/image_file.h"

namespace texcut {

namespace {

// Compression: the Up filter on every row with zlib's run-length strategy.
// On 4096 x 4096 photo textures (CPU time, output size against the raw RGB):
//   noisy photo    Up + RLE 0.48 s, 61.8 %; libpng's default (level 6,
//                  adaptive filters) 2.6 to 2.9 s, 59.0 %; level 1 Up 1.1 s, 68.2 %
//   smooth photo   Up + RLE 0.32 s, 10.9 %; default 2.6 to 3.8 s, 10.4 %;
//                  level 1 Up 0.49 s, 13.8 %
// Up + RLE is five to eight times faster than the default for files a few
// percent larger, and beats level 1 both ways. Sub + RLE is as fast but makes
// smooth pictures 40 % larger; Paeth or adaptive filters cost 1.5 to 2.6 times
// the time for at most 5 % less. The level hardly matters under RLE.
constexpr int kZlibLevel = 1;
constexpr int kZlibStrategy = Z_RLE;
constexpr int kPngFilters = PNG_FILTER_UP;

// Compressed data goes out in parts this large; each part is one IDAT chunk
// and three writes, so the default 8 KiB would mean many small writes.
constexpr std::size_t kCompressedPartBytes = std::size_t{1} << 17;

// What libpng works with. It leaves the encoding by longjmp on any error, so
// nothing in the frames it jumps over may need destroying: the file lives
// with the caller, and the row is libpng's own memory, freed on either path.
struct PngJob {
  AtomicFile* file;
  const SurfaceView* surface;
  std::uint8_t* row;  // BmpStride(width) bytes from libpng: the row reader pads each row
  char message[200];  // libpng's reason for giving up
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}  // nothing the user could act on

void OnPngWrite(png_structp png, png_bytep data, png_size_t size) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (!job->file->Write(data, size)) png_error(png, "write failed");
}

void OnPngFlush(png_structp) {}  // the file is synced when committed

bool EncodePng(PngJob& job) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, OnPngError, OnPngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_free(png, std::exchange(job.row, nullptr));
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const SurfaceView& surface = *job.surface;
  png_set_write_fn(png, &job, OnPngWrite, OnPngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(surface.width),
               static_cast<png_uint_32>(surface.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, kZlibLevel);
  png_set_compression_strategy(png, kZlibStrategy);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, kPngFilters);
  png_set_compression_buffer_size(png, kCompressedPartBytes);
  png_write_info(png, info);
  // Allocated only once libpng has taken the size, and failing through its
  // error path like everything else.
  job.row = static_cast<std::uint8_t*>(
      png_malloc(png, static_cast<png_alloc_size_t>(BmpStride(surface.width))));
  png_set_bgr(png);  // the row reader gives blue, green, red
  for (std::int32_t y = 0; y < surface.height; ++y) {
    // The row reader counts rows from the bottom.
    if (!ReadFileRows(surface, surface.height - 1 - y, 1, job.row)) {
      png_error(png, "the picture's pixels can't be read");
    }
    png_write_row(png, job.row);
  }
  png_write_end(png, info);
  png_free(png, std::exchange(job.row, nullptr));
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WriteSurfacePng(const SurfaceView& surface, const char* path, std::string* error) {
  if (!CanWriteSurface(surface, error)) return false;
  AtomicFile file;
  PngJob job{&file, &surface, nullptr, "out of memory"};
  if (file.Open(path) && EncodePng(job) && file.Commit()) return true;
  if (error != nullptr) {
    // A failed step of the file has the system's reason; anything else is libpng's.
    *error = !file.error().empty()
                 ? file.error()
                 : "can't write '" + std::string(path) + "' as PNG: " + job.message;
  }
  return false;
}

}  // namespace texcut
