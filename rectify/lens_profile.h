#pragma once

#include <optional>
#include <string>
#include <variant>

#include "rectify/lens_model.h"
#include "rectify/lens_tca.h"

namespace texcut {

// What a lens profile is looked up by: the photo's EXIF Make, Model,
// LensModel and FocalLength (millimetres).
struct LensQuery {
  std::string make, model, lens;
  std::optional<double> focal_length;
};

// A profile of lensfun's database, at the photo's focal length.
struct LensProfile {
  RadialModel model;
  std::optional<TcaModel> tca;      // where the database has chromatic aberration data
  double calibration_aspect = 1.5;  // the calibration frame's longer over shorter side
  double crop_ratio = 1;            // the camera's crop factor over the calibration's
  std::string camera;               // "Maker Model" as the database names them
  std::string lens;
  double focal_length = 0;
  friend bool operator==(const LensProfile&, const LensProfile&) = default;
};

// Looks the camera and lens up in lensfun's database; a camera with a
// fixed lens found without a lens name takes its one lens. Not found: what
// was looked for and what to do instead.
std::variant<LensProfile, std::string> FindLensProfile(const LensQuery& query);

// The profile's frame on a W x H picture. A radial model about the
// picture's centre, normalised by its diagonal, is the same whichever way
// the picture is turned, so a photo turned upright by its orientation tag
// takes its upright size here: the sensor's coordinates need not be.
inline LensFrame ProfileFrame(const LensProfile& p, double width, double height) {
  return LensfunFrame(width, height, p.calibration_aspect, p.crop_ratio);
}

}  // namespace texcut
