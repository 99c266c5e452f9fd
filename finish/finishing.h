#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "finish/even_light.h"
#include "finish/texture.h"
#include "rectify/rectified_image.h"

namespace texcut {

// The finishing steps a texture goes through after its cut, in the order
// they are applied: even light first (tiling and a change of size, when
// they come, after it, so that they work on the light as it will be).
struct FinishOptions {
  LightMode light = LightMode::kAsShot;
  // The light scale in pixels; 0 for DefaultLightScale of the texture.
  std::int32_t light_scale = 0;
  // Whether the texture is made to tile seamlessly (MakeTileable).
  bool tile = false;

  // Whether any step changes the texture: without one, a cut's bytes are
  // those it always made.
  bool any() const { return light != LightMode::kAsShot || tile; }
  friend bool operator==(const FinishOptions&, const FinishOptions&) = default;
};

// Why the steps cannot be applied to a texture of this size, or nothing.
std::optional<std::string> CheckFinishing(const FinishOptions& options, std::int32_t width,
                                          std::int32_t height);

// Applies the steps in order (CheckFinishing must have passed). Returns
// what a step did beyond its plain work, for the user (tiling's "resampled
// by +1.8 % ..."), or an empty text.
std::string ApplyFinishing(LinearTexture& texture, const FinishOptions& options);

// The steps on a cut's 8-bit sRGB pixels, through linear light and back;
// nothing when the memory is not there. `note`, when given, receives what
// ApplyFinishing returned.
std::optional<RectifiedImage> FinishImage(const RectifiedImage& image, const FinishOptions& options,
                                          std::string* note = nullptr);

// "flat", "keep-colour" (or "as-shot"), as the command line and corner
// files spell them, and back.
const char* LightModeName(LightMode mode);
std::optional<LightMode> ParseLightMode(const std::string& text);

}  // namespace texcut
