#pragma once

#include <optional>
#include <string>

#include "app/lens_setting.h"

namespace texcut {

// The precise editor's lens field: "none", "camera" (the profile of the
// photo's EXIF), "fit" (from the bend points) or a model by hand as
// `texcut-cli --lens` takes it: "poly3:K", "poly5:K1,K2", "ptlens:A,B,C".
// Nothing when the text is none of these, and then `why` (when given) says
// what is wrong with it and what the field takes.
std::optional<LensSetting> ParseLensEntry(const std::string& text, std::string* why = nullptr);

// The field's text for a setting; a model by hand reads back exactly.
std::string FormatLensEntry(const LensSetting& lens);

}  // namespace texcut
