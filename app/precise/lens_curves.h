#pragma once

#include <optional>
#include <vector>

#include "rectify/homography.h"
#include "rectify/lens_model.h"
#include "rectify/quad.h"

namespace texcut {

// Straight lines of the surface as a lens draws them. Both ends are given
// where they were clicked, in the picture the lens bent; the segment
// between them is straight on the pinhole camera's picture, so it is
// sampled evenly there and each sample taken through the lens.

// `segments` + 1 points from `a` to `b`; without a lens (or with an end
// outside the lens's domain) the straight segment's. The ends are a and b
// exactly.
std::vector<PointF> EdgeCurve(const LensDistortion* lens, PointF a, PointF b, int segments);

// The point a fraction `t` along that line (on the pinhole picture), as
// the lens draws it; nothing when an end lies outside the lens's domain.
std::optional<PointF> PointOnEdge(const LensDistortion* lens, PointF a, PointF b, double t);

// The picture point of the output's (u, v) in 0..1 x 0..1 of the quad,
// through the homography of the corners straightened and then the lens:
// where the grid's lines and the preview's samples go. Nothing when no
// mapping exists.
class QuadThroughLens {
 public:
  static std::optional<QuadThroughLens> Make(const LensDistortion* lens, const Quad& clicked);
  PointF At(double u, double v) const;

 private:
  QuadThroughLens(std::optional<LensDistortion> lens, const Homography& h)
      : lens_(std::move(lens)), h_(h) {}
  std::optional<LensDistortion> lens_;
  Homography h_;
};

}  // namespace texcut
