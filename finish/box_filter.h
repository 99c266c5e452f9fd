#pragma once

#include "finish/plane.h"

namespace texcut {

// The mean over the (2r+1) x (2r+1) window around each pixel, the window
// cut at the borders (so a constant stays constant there too). On every
// core; the same values whatever the thread count.
Plane BoxMean(const Plane& in, int radius);

}  // namespace texcut
