#include "finish/finishing.h"

#include <new>

namespace texcut {

std::optional<std::string> CheckFinishing(const FinishOptions& options, std::int32_t width,
                                          std::int32_t height) {
  if (options.light != LightMode::kAsShot) {
    if (auto why = CheckEvenLight(width, height)) return why;
  }
  return std::nullopt;
}

void ApplyFinishing(LinearTexture& texture, const FinishOptions& options) {
  if (options.light != LightMode::kAsShot) {
    const std::int32_t scale = options.light_scale > 0
                                   ? options.light_scale
                                   : DefaultLightScale(texture.width(), texture.height());
    EvenLight(texture, options.light, scale);
  }
}

std::optional<RectifiedImage> FinishImage(const RectifiedImage& image, const FinishOptions& options) {
  try {
    LinearTexture texture = ToLinearTexture(image);
    ApplyFinishing(texture, options);
    return ToRectifiedImage(texture);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

const char* LightModeName(LightMode mode) {
  switch (mode) {
    case LightMode::kAsShot: return "as-shot";
    case LightMode::kFlat: return "flat";
    case LightMode::kKeepColour: return "keep-colour";
  }
  return "as-shot";
}

std::optional<LightMode> ParseLightMode(const std::string& text) {
  if (text == "flat") return LightMode::kFlat;
  if (text == "keep-colour") return LightMode::kKeepColour;
  if (text == "as-shot") return LightMode::kAsShot;
  return std::nullopt;
}

}  // namespace texcut
