#pragma once

// The general path of a row's pixels: any formats, keying, modulation,
// blending, dithering.

#include <cstdint>

#include "render/pixel_format.h"
#include "render/raster_walk.h"
#include "render/render_device.h"
#include "render/texel_sampling.h"

namespace texcut::raster {

// How a triangle's samples become the target's pixels.
struct PixelRules {
  PixelFormat target_format;
  int target_bpp;
  bool modulate;
  std::uint32_t diffuse;  // ARGB
  std::uint32_t alpha;
  bool blend;
  std::uint32_t src_blend, dest_blend;
  bool dither;
};

inline std::uint32_t BlendFactor(std::uint32_t mode, std::uint32_t alpha) {
  switch (mode) {
    case kBlendZero: return 0;
    case kBlendSrcAlpha: return alpha;
    case kBlendInvSrcAlpha: return 255 - alpha;
    default: return 255;
  }
}

// `count` pixels of row y from column x on, `out` at the first; u and v are
// the walk's values there.
void SpanGeneric(std::uint8_t* out, std::int32_t x, std::int32_t y, std::int64_t count,
                 const TextureView& t, const Triangle& tri, const PixelRules& p, Walk u, Walk v);

}  // namespace texcut::raster
