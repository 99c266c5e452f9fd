/*
 * Runs the chosen finishing steps on a texture and turns light modes to and from text.
 * CheckFinishing belongs first, since neither ApplyFinishing nor FinishImage calls it. The steps
 * rewrite one LinearTexture in turn, so tiling works on light already evened; FinishImage wraps
 * them between a conversion to linear light and one back.
 */
#include "finish/finishing.h"

#include <new>
#include <stdexcept>
#include <utility>
#include <variant>

#include "finish/tiling.h"

namespace texcut {

std::optional<std::string> CheckFinishing(const FinishOptions& options, std::int32_t width,
                                          std::int32_t height) {
  if (options.light != LightMode::kAsShot) {
    if (auto why = CheckEvenLight(width, height)) return why;
  }
  if (options.tile && (width < kTileMinSide || height < kTileMinSide)) {
    return "a texture of " + std::to_string(width) + " x " + std::to_string(height) +
           " is too small to tile: it needs at least " + std::to_string(kTileMinSide) + " x " +
           std::to_string(kTileMinSide) + " pixels";
  }
  return std::nullopt;
}

std::string ApplyFinishing(LinearTexture& texture, const FinishOptions& options) {
  if (options.light != LightMode::kAsShot) {
    // Zero or less picks the default, a quarter of the shorter side: 192 pixels for 1024 x 768.
    const std::int32_t scale = options.light_scale > 0
                                   ? options.light_scale
                                   : DefaultLightScale(texture.width(), texture.height());
    EvenLight(texture, options.light, scale);
  }
  std::string note;
  if (options.tile) {
    auto tiled = MakeTileable(texture, TileOptions{});
    // CheckFinishing has refused every size MakeTileable refuses.
    if (auto* why = std::get_if<std::string>(&tiled)) throw std::logic_error(*why);
    auto& result = std::get<TileResult>(tiled);
    texture = std::move(result.texture);
    note = std::move(result.note);
  }
  return note;
}

std::optional<RectifiedImage> FinishImage(const RectifiedImage& image, const FinishOptions& options,
                                          std::string* note) {
  try {
    LinearTexture texture = ToLinearTexture(image);
    std::string said = ApplyFinishing(texture, options);
    if (note) *note = std::move(said);
    return ToRectifiedImage(texture);
  } catch (const std::bad_alloc&) {
    // Only a lack of memory becomes an empty result; the logic_error for a size that cannot be
    // tiled goes on to the caller.
    return std::nullopt;
  }
}

const char* LightModeName(LightMode mode) {
  switch (mode) {
    case LightMode::kAsShot: return "as-shot";
    case LightMode::kFlat: return "flat";
    case LightMode::kKeepColour: return "keep-colour";
  }
  // Reached only by a value outside the enumerators.
  return "as-shot";
}

// The match is exact, case included, and the spellings must stay those of LightModeName for a mode
// to read back.
std::optional<LightMode> ParseLightMode(const std::string& text) {
  if (text == "flat") return LightMode::kFlat;
  if (text == "keep-colour") return LightMode::kKeepColour;
  if (text == "as-shot") return LightMode::kAsShot;
  return std::nullopt;
}

}  // namespace texcut
