#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rectify/lens_fit.h"
#include "rectify/lens_model.h"
#include "rectify/lens_tca.h"

namespace texcut {

// Where a cut's lens comes from: none (the pinhole camera), the photo's
// EXIF through lensfun's profiles, coefficients given by hand, or a fit
// from points marked along lines that are straight on the surface.
enum class LensSource { kNone, kAuto, kHand, kFit };

const char* LensSourceName(LensSource source);  // "none", "auto", "hand", "fit"

struct LensSetting {
  LensSource source = LensSource::kNone;
  // Hand: as given. Auto and fit: once found, and then the cut takes them
  // as they are, so that a corner file makes the same cut again without the
  // database or the fit.
  std::optional<RadialModel> model;
  std::optional<LensFrame> frame;
  std::string camera, lens;            // auto: the profile's names
  std::optional<double> focal_length;  // auto: millimetres
  std::vector<MarkedLine> lines;       // fit: the points marked
  std::optional<TcaModel> tca;         // auto: the profile's chromatic aberration, if any
  bool found() const { return model.has_value() && frame.has_value(); }
  friend bool operator==(const LensSetting&, const LensSetting&) = default;
};

// A lens found, with each marked line's remaining bow when fitted.
struct FoundLens {
  LensSetting setting;  // found()
  std::vector<double> bows;
};

struct LensRefusal {
  bool not_found = false;  // no profile (a failure), as opposed to a wrong value
  std::string message;
};

// Completes the setting for a picture_width x picture_height picture (the
// size the corners are marked on) at `picture_path`.
std::variant<FoundLens, LensRefusal> FindLens(const LensSetting& setting,
                                              const std::string& picture_path,
                                              double picture_width, double picture_height);

// "poly3 k1=0.0123 (lensfun: Canon EOS 600D, Canon EF-S 18-55mm ... at 18 mm)".
std::string DescribeLens(const LensSetting& found);

}  // namespace texcut
