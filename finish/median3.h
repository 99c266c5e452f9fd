#pragma once

#include "finish/plane.h"

namespace texcut {

// The median of each pixel's 3 x 3 neighbourhood, the border pixels'
// neighbours taken from the nearest row or column inside. It keeps a step
// where it is and as sharp as it was, and takes out grain a pixel or two
// across. On every core; the same values whatever the thread count.
Plane Median3(const Plane& in);

}  // namespace texcut
