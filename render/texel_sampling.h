#pragma once

// Reading a triangle's texels along one row of pixels.

#include <cstddef>
#include <cstdint>

#include "render/pixel_format.h"
#include "render/raster_walk.h"
#include "render/surface.h"

namespace texcut::raster {

// The texture as a draw reads it.
struct TextureView {
  const std::uint8_t* data;
  std::ptrdiff_t pitch;
  std::int64_t width, height;
  PixelFormat format;
  int bpp;
  bool keyed;
  std::uint32_t key;
  std::uint32_t Raw(std::int64_t x, std::int64_t y) const {
    return LoadPixel(data + y * pitch + x * bpp, bpp);
  }
};

// The fast path: `count` pixels of a row from `out` on, where texture and
// target are 32-bit of one format and each pixel is its sample as it is (no
// modulation, no blend); u and v are the walk's values at the first pixel.
// Picks the kernel the triangle's map and filter allow.
void SpanPlain32(std::uint32_t* out, std::int64_t count, const TextureView& t, const Triangle& tri,
                 Walk u, Walk v);

}  // namespace texcut::raster
