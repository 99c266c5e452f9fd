#include "saving/png_writer.h"

#include <cstdint>
#include <vector>

#include "saving/bmp_writer.h"
#include "saving/image_file.h"
#include "saving/png_stream.h"

namespace texcut {

bool WriteSurfacePng(const SurfaceView& surface, const char* path, std::string* error) {
  if (!CanWriteSurface(surface, error)) return false;
  const PngLayout layout{surface.width, surface.height, 3, 8};
  const auto rows = [&surface](std::int32_t first, std::int32_t count, std::uint8_t* out) {
    const int bytes = surface.depth / 8;
    if (surface.pixels != nullptr && (bytes == 3 || bytes == 4)) {
      // Blue, green, red first in each pixel: read in one pass.
      for (std::int32_t y = first; y < first + count; ++y) {
        const std::uint8_t* in = surface.pixels + y * surface.pitch;
        for (std::int32_t x = 0; x < surface.width; ++x, in += bytes, out += 3) {
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
        }
      }
      return true;
    }
    // The row reader gives blue, green, red, padded, and counts rows from
    // the bottom.
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(BmpStride(surface.width)));
    for (std::int32_t y = first; y < first + count; ++y) {
      if (!ReadFileRows(surface, surface.height - 1 - y, 1, bgr.data())) return false;
      for (std::int32_t x = 0; x < surface.width; ++x, out += 3) {
        out[0] = bgr[3 * static_cast<std::size_t>(x) + 2];
        out[1] = bgr[3 * static_cast<std::size_t>(x) + 1];
        out[2] = bgr[3 * static_cast<std::size_t>(x)];
      }
    }
    return true;
  };
  // Pixels in memory may be read from several threads at once; a pixel query
  // promises nothing of the kind.
  const bool in_memory = surface.depth == 16 || surface.depth == 24 || surface.depth == 32;
  return WritePngFile(layout, rows, in_memory, path, error);
}

}  // namespace texcut
