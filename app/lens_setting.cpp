/*
 * Completes a lens setting from its source and describes the outcome in words. FindLens works on a
 * copy of the setting and fills in the model and the frame, which together make it found();
 * DescribeLens prints coefficients only for a setting in that state. A setting that is already
 * complete passes through unchanged, so feeding a result back in repeats neither the profile
 * search nor the fit.
 */
#include "app/lens_setting.h"

#include <cmath>
#include <cstdio>

#include "imaging/camera_tags.h"
#include "rectify/lens_profile.h"

namespace texcut {

namespace {

std::string Coefficient(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

}  // namespace

const char* LensSourceName(LensSource source) {
  switch (source) {
    case LensSource::kNone: return "none";
    case LensSource::kAuto: return "auto";
    case LensSource::kHand: return "hand";
    case LensSource::kFit: return "fit";
  }
  // Reached only by a value outside the enum. With no default case, compilers can warn when a new
  // source is not handled above.
  return "none";
}

std::variant<FoundLens, LensRefusal> FindLens(const LensSetting& setting,
                                              const std::string& picture_path,
                                              double picture_width, double picture_height) {
  FoundLens found{setting, {}};
  LensSetting& s = found.setting;
  // A found setting keeps its recorded frame whatever picture size is passed, and its `bows` stay
  // empty, as nothing is fitted.
  if (s.found() || s.source == LensSource::kNone) return found;
  switch (s.source) {
    case LensSource::kNone: break;
    case LensSource::kHand:
      if (!s.model) return LensRefusal{false, "the lens's coefficients are missing"};
      // Coefficients given by hand get the frame LensfunFrame makes from the picture size; only
      // the model has to come from the user.
      s.frame = LensfunFrame(picture_width, picture_height);
      break;
    case LensSource::kAuto: {
      const CameraTags tags = ReadCameraTags(picture_path.c_str());
      auto profile =
          FindLensProfile(LensQuery{tags.make, tags.model, tags.lens_model, tags.focal_length});
      // The one refusal marked as not found; PrepareLens turns that flag into a status of its own.
      if (auto* why = std::get_if<std::string>(&profile)) return LensRefusal{true, *why};
      const LensProfile& p = std::get<LensProfile>(profile);
      s.model = p.model;
      s.tca = p.tca;
      s.frame = ProfileFrame(p, picture_width, picture_height);
      s.camera = p.camera;
      s.lens = p.lens;
      s.focal_length = p.focal_length;
      break;
    }
    case LensSource::kFit: {
      auto fit = FitLensFromLines(s.lines, picture_width, picture_height);
      if (auto* why = std::get_if<std::string>(&fit)) {
        return LensRefusal{false, "the lens can't be fitted: " + *why};
      }
      const LensFit& f = std::get<LensFit>(fit);
      s.model = f.model;
      s.frame = f.frame;
      found.bows = f.bows;
      break;
    }
  }
  return found;
}

std::string DescribeLens(const LensSetting& s) {
  if (!s.found()) return LensSourceName(s.source);
  // Rows are picked by the numeric value of the model's kind and columns by term, so they must
  // follow the order of LensModelKind. A new kind needs a row at its own index, with a name for
  // each term LensModelTerms counts.
  static const char* const kNames[][3] = {
      {"k1", "", ""}, {"k1", "k2", ""}, {"a", "b", "c"}, {"k1", "k2", ""}};
  const int kind = static_cast<int>(s.model->kind);
  std::string text = LensModelName(s.model->kind);
  for (int i = 0; i < LensModelTerms(s.model->kind); ++i) {
    // A division model fitted with one term says so by leaving out the second.
    if (i == 1 && s.model->kind == LensModelKind::kDivision && s.model->k[1] == 0) break;
    text += std::string(" ") + kNames[kind][i] + "=" + Coefficient(s.model->k[static_cast<std::size_t>(i)]);
  }
  switch (s.source) {
    case LensSource::kAuto:
      text += " (lensfun: " + s.camera + ", " + s.lens +
              (s.focal_length ? " at " + Coefficient(*s.focal_length) + " mm" : "") + ")";
      break;
    case LensSource::kFit:
      text += " (fitted to " + std::to_string(s.lines.size()) + " line" +
              (s.lines.size() == 1 ? "" : "s") + ")";
      break;
    case LensSource::kHand: text += " (by hand)"; break;
    case LensSource::kNone: break;
  }
  if (s.tca) text += std::string(", colour fringes: tca ") + TcaModelName(s.tca->kind);
  return text;
}

}  // namespace texcut
