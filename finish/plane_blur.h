#pragma once

#include <cstdint>

#include "finish/map_plane.h"

namespace texcut {

// A blur close to a Gaussian of standard deviation about `radius` texels:
// three box passes of 2 * radius + 1 texels in each direction. Radius 0
// copies. Exact for any size and edge mode, and the same bytes whatever the
// number of threads: each row and column is summed in one fixed order.
MapPlane BlurPlane(const MapPlane& plane, std::int32_t radius, EdgeMode edges);

}  // namespace texcut
