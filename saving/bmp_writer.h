#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/surface_view.h"

namespace texcut {

// Bytes per row of a 24-bit BMP: 3 x width raised to a multiple of 4.
constexpr std::int64_t BmpStride(std::int64_t width) { return 3 * width + width % 4; }

inline constexpr std::uint32_t kBmpHeaderBytes = 54;

// Fills `buffer` (BmpStride(width) x height bytes) with the surface's rows in
// file order: bottom row first, blue, green, red, zero padding. Returns 1, or
// 0 when the surface cannot be read.
int ReadSpritePixels(const SurfaceView& surface, std::uint8_t* buffer);

// The same for `count` file rows starting at file row `first` (0 is the
// surface's bottom row); false when the surface cannot be read.
bool ReadFileRows(const SurfaceView& surface, std::int32_t first, std::int32_t count,
                  std::uint8_t* buffer);

// Writes the surface as an uncompressed 24-bit BMP file. The file appears
// whole or not at all: it is written to a temporary file beside `path` and
// renamed over it, so a failed write leaves any existing file untouched.
// Returns 1 when the whole file was written, otherwise 0.
int WriteSurfaceBmp(const SurfaceView& surface, const char* path);
// The same, saying why in `error` (when given) on failure.
bool WriteBmpFile(const SurfaceView& surface, const char* path, std::string* error);

}  // namespace texcut
