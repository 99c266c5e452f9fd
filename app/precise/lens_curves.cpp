/*
 * Follows straight edges of the surface through a lens. Each function undistorts the clicked
 * points, does its straight-line or homography work on the pinhole picture, and distorts the
 * result back. A null lens skips both conversions.
 */
#include "app/precise/lens_curves.h"

#include <cmath>

namespace texcut {

namespace {

PointF Lerp(PointF a, PointF b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

bool Finite(PointF p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

std::vector<PointF> EdgeCurve(const LensDistortion* lens, PointF a, PointF b, int segments) {
  std::vector<PointF> curve;
  std::optional<PointF> ua, ub;
  if (lens != nullptr) {
    ua = lens->Undistort(a);
    ub = lens->Undistort(b);
  }
  // The fallback holds just the two ends, so callers cannot count on `segments` + 1 points.
  if (!ua || !ub || segments < 1) return {a, b};
  curve.reserve(static_cast<std::size_t>(segments) + 1);
  // The ends are stored as given, because a trip through Undistort and Distort may not return them
  // exactly.
  curve.push_back(a);
  for (int i = 1; i < segments; ++i) {
    const PointF p = lens->Distort(Lerp(*ua, *ub, static_cast<double>(i) / segments));
    if (!Finite(p)) return {a, b};
    curve.push_back(p);
  }
  curve.push_back(b);
  return curve;
}

std::optional<PointF> PointOnEdge(const LensDistortion* lens, PointF a, PointF b, double t) {
  if (lens == nullptr) return Lerp(a, b, t);
  const auto ua = lens->Undistort(a), ub = lens->Undistort(b);
  if (!ua || !ub) return std::nullopt;
  const PointF p = lens->Distort(Lerp(*ua, *ub, t));
  // Unlike EdgeCurve, this reports failure instead of falling back to the straight segment.
  if (!Finite(p)) return std::nullopt;
  return p;
}

std::optional<QuadThroughLens> QuadThroughLens::Make(const LensDistortion* lens,
                                                     const Quad& clicked) {
  Quad pinhole = clicked;
  if (lens != nullptr) {
    auto straight = UndistortQuad(*lens, clicked, nullptr);
    if (!straight) return std::nullopt;
    pinhole = *straight;
  }
  const auto h = Homography::RectangleToQuad(1, 1, pinhole);
  if (!h) return std::nullopt;
  // The lens is copied in, so the object does not depend on the caller's pointer afterwards.
  return QuadThroughLens(lens != nullptr ? std::optional<LensDistortion>(*lens) : std::nullopt, *h);
}

PointF QuadThroughLens::At(double u, double v) const {
  const PointF p = h_.Map(u, v);
  return lens_ ? lens_->Distort(p) : p;
}

}  // namespace texcut
