#include "saving/tga_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "saving/atomic_file.h"
#include "saving/bmp_writer.h"
#include "saving/image_file.h"

namespace texcut {

namespace {

constexpr std::size_t kTgaHeaderBytes = 18;
constexpr std::int32_t kTgaMaxSide = 0xFFFF;  // the size fields are 16 bits

// Rows are converted and written this many bytes at a time, so the file never
// needs a whole copy in memory.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// The pixel rows, bottom row first, blue, green, red with no padding: the
// order the BMP row reader gives, less its padding.
bool WritePixels(AtomicFile& file, const SurfaceView& surface) {
  const std::size_t row_bytes = 3 * static_cast<std::size_t>(surface.width);
  const std::int32_t rows_per_chunk =
      static_cast<std::int32_t>(std::max<std::size_t>(1, kChunkBytes / row_bytes));
  // Each row is read on its own; its padding (up to 3 bytes) lands where the
  // next row goes, and past the last row in the spare bytes at the end.
  std::vector<std::uint8_t> chunk(
      row_bytes * static_cast<std::size_t>(std::min(rows_per_chunk, surface.height)) + 3);
  for (std::int32_t first = 0; first < surface.height; first += rows_per_chunk) {
    const std::int32_t rows = std::min(rows_per_chunk, surface.height - first);
    for (std::int32_t i = 0; i < rows; ++i) {
      if (!ReadFileRows(surface, first + i, 1, chunk.data() + row_bytes * i)) return false;
    }
    if (!file.Write(chunk.data(), row_bytes * static_cast<std::size_t>(rows))) return false;
  }
  return true;
}

}  // namespace

bool WriteSurfaceTga(const SurfaceView& surface, const char* path, std::string* error) {
  if (!CanWriteSurface(surface, error)) return false;
  if (surface.width > kTgaMaxSide || surface.height > kTgaMaxSide) {
    if (error != nullptr) *error = "a TGA file holds at most 65535 x 65535 pixels";
    return false;
  }

  std::array<std::uint8_t, kTgaHeaderBytes> header{};
  // No image ID, no colour map; the colour map fields and the origin stay 0.
  header[2] = 2;  // uncompressed true colour
  header[12] = static_cast<std::uint8_t>(surface.width);
  header[13] = static_cast<std::uint8_t>(surface.width >> 8);
  header[14] = static_cast<std::uint8_t>(surface.height);
  header[15] = static_cast<std::uint8_t>(surface.height >> 8);
  header[16] = 24;  // bits per pixel
  header[17] = 0;   // no alpha bits; rows from the bottom, left to right

  AtomicFile file;
  if (file.Open(path) && file.Write(header.data(), header.size()) && WritePixels(file, surface) &&
      file.Commit()) {
    return true;
  }
  if (error != nullptr) *error = file.error();
  return false;
}

}  // namespace texcut
