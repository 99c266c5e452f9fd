#pragma once

#include <cstdint>

#include "rectify/homography.h"

namespace texcut {

// How far from the source's axes the footprint of an enlarging output pixel
// may lean and still count as lying along them: each column's off-axis part
// against its on-axis part (a fifth: about 11 degrees).
inline constexpr double kAlignedSlant = 0.2;

// What one output pixel sees of the source: the centre q of its footprint
// in source pixel coordinates, and the frame f (columns: one output step
// along u and along v, in source pixels, each at least one source pixel
// long) whose inverse a takes a source offset to kernel coordinates. The
// kernel covers |e| < lobes in both kernel coordinates; rx, ry bound that
// region around q.
struct Footprint {
  double qx = 0, qy = 0;
  Jacobian f;
  Jacobian a;
  double rx = 0, ry = 0;
  // The mapping enlarges both ways here and the frame lies along the
  // source's axes: the kernel, one source pixel a unit each way, may then
  // as well lie exactly along them, its weights one row and one column.
  bool enlarging = false;
};

// The footprint of output pixel (u, v) for a source `scale` picture pixels
// to a source pixel, whose pixel (0, 0) starts at picture (left, top) * scale.
// False where the mapping is not defined (the output point maps to infinity).
bool OutputFootprint(const Homography& output_to_picture, std::int32_t u, std::int32_t v,
                     int scale, std::int32_t left, std::int32_t top, int lobes, Footprint& fp);

}  // namespace texcut
