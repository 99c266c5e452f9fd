#pragma once

#include <array>
#include <optional>

#include "rectify/quad.h"

namespace texcut {

// The local linear part of a mapping: how a step (du, dv) in the output moves
// in the picture, (dx, dy) = (a du + b dv, c du + d dv).
struct Jacobian {
  double a = 0, b = 0, c = 0, d = 0;
};

// A 2 x 2 matrix as rotation (phi) x diag(larger, smaller) x rotation
// (theta), in closed form; `smaller` carries the sign of the determinant.
struct SingularValues {
  double larger = 0, smaller = 0;
  double phi = 0, theta = 0;
};
SingularValues Decompose(const Jacobian& m);

// A projective mapping of the plane, x' = (h0 x + h1 y + h2) / (h6 x + h7 y + h8)
// and y' = (h3 x + h4 y + h5) / (h6 x + h7 y + h8).
class Homography {
 public:
  constexpr Homography() : h_{1, 0, 0, 0, 1, 0, 0, 0, 1} {}
  explicit constexpr Homography(const std::array<double, 9>& h) : h_(h) {}

  // The mapping that takes the corners of the output rectangle (0,0) (W,0)
  // (W,H) (0,H) onto the quad's P1 P2 P3 P4. Nothing when the quad has three
  // corners on a line (no such mapping exists) or a size is not positive.
  static std::optional<Homography> RectangleToQuad(double width, double height, const Quad& quad);

  PointF Map(double x, double y) const;
  PointF Map(PointF p) const { return Map(p.x, p.y); }
  // The derivative of Map at (x, y).
  Jacobian Derivative(double x, double y) const;
  // The inverse mapping; nothing when this one is singular.
  std::optional<Homography> Inverse() const;

  const std::array<double, 9>& coefficients() const { return h_; }

 private:
  std::array<double, 9> h_;
};

}  // namespace texcut
