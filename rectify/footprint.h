#pragma once

#include <cstdint>

#include "rectify/homography.h"

namespace texcut {

// What one output pixel sees of the source: the centre q of its footprint
// in source pixel coordinates, and the frame f (columns: one output step
// along u and along v, in source pixels, each at least one source pixel
// long) whose inverse a takes a source offset to kernel coordinates. The
// kernel covers |e| < lobes in both kernel coordinates; rx, ry bound that
// region around q, for either kernel.
// How far from the source's axes a footprint may lean and still count as
// aligned: each column's off-axis part against its on-axis part.
inline constexpr double kAlignedSlant = 0.2;

struct Footprint {
  double qx = 0, qy = 0;
  Jacobian f;
  Jacobian a;
  double rx = 0, ry = 0;
  // The frame lies within about 11 degrees of the source's axes (each
  // column's off-axis part at most a fifth of its on-axis part): the kernel
  // then lies along the source's axes instead, sx by sy source pixels per
  // unit, with its weights one row and one column. What that changes is the
  // kernel's shape at its edges, not where it is centred.
  bool aligned = false;
  double sx = 1, sy = 1;
};

// The footprint of output pixel (u, v) for a source `scale` picture pixels
// to a source pixel, whose pixel (0, 0) starts at picture (left, top) * scale.
// False where the mapping is not defined (the output point maps to infinity).
bool OutputFootprint(const Homography& output_to_picture, std::int32_t u, std::int32_t v,
                     int scale, std::int32_t left, std::int32_t top, int lobes, Footprint& fp);

}  // namespace texcut
