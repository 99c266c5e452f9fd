#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "finish/texture.h"

namespace texcut {

// What even light does to a texture's light.
enum class LightMode {
  kAsShot,      // nothing: the light stays as photographed
  kFlat,        // the large-scale light taken out, its colour cast with it
  kKeepColour,  // the large-scale brightness taken out, the colours left as they are
};

// Neither side may be smaller: a light scale needs room for the light to
// vary over the texture.
inline constexpr std::int32_t kMinLightSide = 8;
// The light scale's bounds, in pixels.
inline constexpr std::int32_t kMinLightScale = 4;
inline constexpr std::int32_t kMaxLightScale = 65536;

// The size above which variation counts as light when none is given: a
// quarter of the shorter side, so that a texture holds four lengths of it
// along that side (a brick course, a plank, a stain fits well within one
// and stays; a gradient or vignette spans several and goes), and no less
// than kMinLightScale.
std::int32_t DefaultLightScale(std::int32_t width, std::int32_t height);

// Why `mode` cannot be applied to a texture of this size, or nothing.
std::optional<std::string> CheckEvenLight(std::int32_t width, std::int32_t height);

// Divides the texture, in linear light, by its light: variation of the
// logarithm larger than `scale` pixels, estimated on a coarse grid as a
// robust quadratic surface plus a median of what it leaves, and taken back
// to full size along the texture's own strong edges (a guided filter in a
// few passes, its guide the texture less its finest grain), so that a hard
// shadow's edge goes with it, whole, and the grain beside it stays. The overall brightness (the mean
// logarithm of each channel, or of the luminance with kKeepColour) stays.
// Detail finer than the scale is multiplied, so its contrast is kept
// exactly. Every core; the same values whatever the thread count.
void EvenLight(LinearTexture& texture, LightMode mode, std::int32_t scale);

}  // namespace texcut
