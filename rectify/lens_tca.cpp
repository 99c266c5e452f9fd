/*
 * Scales a point's distance from the lens centre to find where red or blue lies, given green's
 * place. Map and Derivative both work in offsets divided by the frame's unit, so the coefficients
 * do not depend on picture size.
 */
#include "rectify/lens_tca.h"

#include <cmath>

namespace texcut {

const char* TcaModelName(TcaModelKind kind) {
  return kind == TcaModelKind::kPoly3 ? "poly3" : "linear";
}

int TcaModelTerms(TcaModelKind kind) { return kind == TcaModelKind::kPoly3 ? 3 : 1; }

std::optional<TcaModelKind> TcaModelFromName(const std::string& name) {
  if (name == "linear") return TcaModelKind::kLinear;
  if (name == "poly3") return TcaModelKind::kPoly3;
  return std::nullopt;
}

double ChannelShift::Scale(double r) const {
  if (kind_ == TcaModelKind::kLinear) return terms_[0];
  return terms_[2] * r * r + terms_[1] * r + terms_[0];
}

double ChannelShift::ScaleDerivative(double r) const {
  if (kind_ == TcaModelKind::kLinear) return 0;
  return 2 * terms_[2] * r + terms_[1];
}

PointF ChannelShift::Map(PointF p) const {
  const double vx = (p.x - frame_.centre.x) / frame_.unit, vy = (p.y - frame_.centre.y) / frame_.unit;
  const double g = Scale(std::hypot(vx, vy));
  // With a scale of 1.001, a point 300 pixels right of the centre moves to 300.3.
  return {frame_.centre.x + vx * g * frame_.unit, frame_.centre.y + vy * g * frame_.unit};
}

Jacobian ChannelShift::Derivative(PointF p) const {
  const double vx = (p.x - frame_.centre.x) / frame_.unit, vy = (p.y - frame_.centre.y) / frame_.unit;
  const double r = std::hypot(vx, vy);
  // At the centre the derivative is Scale(0) in every direction, so the slope is passed as 0.
  return RadialMapDerivative(vx, vy, r, Scale(r), r == 0 ? 0 : ScaleDerivative(r));
}

}  // namespace texcut
