#pragma once

#include "finish/plane.h"

namespace texcut {

// He, Sun and Tang's guided filter: `input` smoothed over windows of
// radius `radius` as a local linear function of `guide`, so that it takes
// on the guide's edges where the two vary together and stays smooth where
// they do not. `epsilon` (in the guide's units, squared) is how strong a
// variation of the guide must be before the output follows it.
Plane GuidedFilter(const Plane& guide, const Plane& input, int radius, float epsilon);
// The same, then `passes` more, each from what the one before made, with
// `refine_epsilon`: where the input's edges are softer than the guide's
// (a coarse estimate brought to full size), one pass follows the guide's
// step only in part; each further pass takes more of it.
Plane GuidedFilter(const Plane& guide, const Plane& input, int radius, float epsilon, int passes,
                   float refine_epsilon);

}  // namespace texcut
