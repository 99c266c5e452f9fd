#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "app/lens_setting.h"

namespace texcut {

// The corner file's "lens" object (version 3 on): where the lens came
// from, its model, coefficients and frame once found, the profile's names
// and the points a fit was made from.
inline constexpr int kLensCornerFileVersion = 3;

// A field of the lens that is not what it should be: "lens.model: ...".
struct LensFieldError {
  std::string message;
};

// Throws LensFieldError.
LensSetting LensFromJson(const nlohmann::json& lens);
nlohmann::ordered_json LensToJson(const LensSetting& lens);

}  // namespace texcut
