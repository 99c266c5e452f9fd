#pragma once

#include <vector>

#include "finish/plane.h"

namespace texcut {

// The quadratic surface c0 + c1 x + c2 y + c3 x^2 + c4 xy + c5 y^2 that best
// fits `values` (x and y scaled to -1..1 over the plane), fitted robustly:
// iteratively reweighted least squares with Tukey's biweight, so that a
// region far off the surface (a stain, a shadow) pulls it little. What a
// gradient and a vignette make in the logarithm of light is close to it,
// right up to the borders, where windowed filters see only one side.
Plane FitRobustQuadratic(const Plane& values);
// The same fitted jointly with a multiple of each of `cues` (planes of the
// same size): the surface alone is returned, what the cues account for in
// `explained`.
Plane FitRobustQuadratic(const Plane& values, const std::vector<Plane>& cues, Plane& explained);
// The same with the plane c0 + c1 x + c2 y alone.
Plane FitRobustPlane(const Plane& values);

}  // namespace texcut
