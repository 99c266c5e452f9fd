#pragma once

#include <array>
#include <optional>
#include <string>

#include "rectify/homography.h"
#include "rectify/quad.h"

namespace texcut {

// The radial distortion models a lens may be described by. Radii are
// normalised (see LensFrame): r_u on the pinhole camera's image, r_d where
// the lens puts it. The first three are lensfun's, the last Fitzgibbon's:
//  - poly3:    r_d = r_u (1 - k1 + k1 r_u^2)
//  - poly5:    r_d = r_u (1 + k1 r_u^2 + k2 r_u^4)
//  - ptlens:   r_d = r_u (a r_u^3 + b r_u^2 + c r_u + 1 - a - b - c)
//  - division: r_u = r_d / (1 + k1 r_d^2 + k2 r_d^4), given the other way
//    round: it is what a fit from straight lines finds in closed form.
// The derivative of a radial map v -> v g(|v|) at v = (vx, vy), |v| = r,
// given g(r) and g'(r): g I + g'(r) / r v v^T (g I at the centre).
inline Jacobian RadialMapDerivative(double vx, double vy, double r, double g, double dg) {
  if (r == 0) return {g, 0, 0, g};
  const double h = dg / r;
  return {g + h * vx * vx, h * vx * vy, h * vx * vy, g + h * vy * vy};
}

enum class LensModelKind { kPoly3, kPoly5, kPtlens, kDivision };

struct RadialModel {
  LensModelKind kind = LensModelKind::kPoly3;
  std::array<double, 3> k{};  // k1 / k1, k2 / a, b, c / k1, k2
  friend bool operator==(const RadialModel&, const RadialModel&) = default;
};

// "poly3", "poly5", "ptlens", "division", and how many coefficients each has.
const char* LensModelName(LensModelKind kind);
int LensModelTerms(LensModelKind kind);
std::optional<LensModelKind> LensModelFromName(const std::string& name);

// Where the normalised radius is measured from, and how many picture pixels
// make one unit of it.
struct LensFrame {
  PointF centre;
  double unit = 1;
  friend bool operator==(const LensFrame&, const LensFrame&) = default;
};

// lensfun's frame for a W x H picture: its centre, and r = 1 at half the
// shorter side of a frame of the calibration's width : height
// (`calibration_aspect`, longer over shorter) with the picture's diagonal,
// measured between the outermost pixels' centres; `crop_ratio` is the
// camera's crop factor over the calibration's. For a picture of the
// calibration's shape that is half its shorter side, less half a pixel.
LensFrame LensfunFrame(double width, double height, double calibration_aspect = 0,
                       double crop_ratio = 1);

// A lens: its model in its frame. Maps points of the pinhole camera's
// picture (undistorted) to where the lens put them (distorted), with the
// derivative of that mapping and its checked inverse. The mapping is taken
// only as far out as it keeps growing with the radius: beyond, it folds
// back and no longer says where anything is.
class LensDistortion {
 public:
  LensDistortion(RadialModel model, LensFrame frame);

  const RadialModel& model() const { return model_; }
  const LensFrame& frame() const { return frame_; }

  // D: undistorted picture point to distorted one. Outside the domain the
  // result is not finite.
  PointF Distort(PointF undistorted) const;
  // The derivative of D at an undistorted point.
  Jacobian Derivative(PointF undistorted) const;
  // D^-1, checked: nothing when the point lies outside what D reaches, or
  // when the inverse found does not map back onto it.
  std::optional<PointF> Undistort(PointF distorted) const;

  // The largest normalised radius, undistorted and distorted, within which
  // D is one to one (infinity when it never folds).
  double undistorted_limit() const { return limit_u_; }
  double distorted_limit() const { return limit_d_; }

  // r_d / r_u at an undistorted normalised radius, and its derivative.
  double Scale(double ru) const;
  double ScaleDerivative(double ru) const;
  // r_d from r_u, and back; nothing outside the domain.
  std::optional<double> DistortedRadius(double ru) const;
  std::optional<double> UndistortedRadius(double rd) const;

 private:
  RadialModel model_;
  LensFrame frame_;
  double limit_u_ = 0, limit_d_ = 0;
};

// The four corners undistorted, each checked; the reason naming the first
// corner that cannot be when one cannot.
std::optional<Quad> UndistortQuad(const LensDistortion& lens, const Quad& clicked,
                                  std::string* why);

// How far the straight segment from `a` to `b` on the surface (both given
// where they were clicked, in the distorted picture) bows in the picture:
// the largest distance, in picture pixels, of its image from the chord
// between them; nothing when an end lies outside the lens's domain.
std::optional<double> EdgeBow(const LensDistortion& lens, PointF a, PointF b);

}  // namespace texcut
