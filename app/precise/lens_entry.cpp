#include "app/precise/lens_entry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace texcut {

std::optional<LensSetting> ParseLensEntry(const std::string& text) {
  LensSetting s;
  if (text == "none" || text.empty()) return s;
  if (text == "camera") {
    s.source = LensSource::kAuto;
    return s;
  }
  if (text == "fit") {
    s.source = LensSource::kFit;
    return s;
  }
  const auto colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto kind = LensModelFromName(text.substr(0, colon));
  // The division model is what a fit finds, not what a lens's maker gives.
  if (!kind || *kind == LensModelKind::kDivision) return std::nullopt;
  RadialModel model{*kind, {}};
  const char* at = text.c_str() + colon + 1;
  for (int i = 0; i < LensModelTerms(*kind); ++i) {
    if (i > 0 && *at++ != ',') return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(at, &end);
    // As texcut-cli takes them: finite, between -10 and 10.
    if (end == at || !std::isfinite(v) || std::fabs(v) > 10) return std::nullopt;
    model.k[static_cast<std::size_t>(i)] = v;
    at = end;
  }
  if (*at != '\0') return std::nullopt;
  s.source = LensSource::kHand;
  s.model = model;
  return s;
}

std::string FormatLensEntry(const LensSetting& lens) {
  switch (lens.source) {
    case LensSource::kNone: return "none";
    case LensSource::kAuto: return "camera";
    case LensSource::kFit: return "fit";
    case LensSource::kHand: break;
  }
  if (!lens.model) return "none";
  std::string text = LensModelName(lens.model->kind);
  for (int i = 0; i < LensModelTerms(lens.model->kind); ++i) {
    char number[40];
    std::snprintf(number, sizeof number, "%.17g", lens.model->k[static_cast<std::size_t>(i)]);
    text += (i == 0 ? ":" : ",");
    text += number;
  }
  return text;
}

}  // namespace texcut
