#pragma once

#include <cstdint>

#include "rectify/homography.h"

namespace texcut {

// How far from the source's axes a footprint may lean and still count as
// lying along them: each column's off-axis part against its on-axis part (a
// fifth: about 11 degrees). And how wide it may be: aligned kernels are for
// footprints of at most two source pixels a side, where the mapping
// enlarges or shrinks mildly; beyond, the shape of the kernel's edges
// starts to show (measured: aligning strongly shrinking footprints too cost
// 1.5 dB from JPEG photos and 6 dB from lossless ones at 256 x 256).
inline constexpr double kAlignedSlant = 0.2;
inline constexpr double kMaxAlignedWidth = 2.0;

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
  // The frame lies along the source's axes and is at most
  // kMaxAlignedWidth source pixels a side: the kernel then lies exactly
  // along the source's axes, sx by sy source pixels a unit (each at least
  // one), its weights one row and one column.
  bool aligned = false;
  double sx = 1, sy = 1;
};

// The footprint of output pixel (u, v) for a source `scale` picture pixels
// to a source pixel, whose pixel (0, 0) starts at picture (left, top) * scale.
// False where the mapping is not defined (the output point maps to infinity).
bool OutputFootprint(const Homography& output_to_picture, std::int32_t u, std::int32_t v,
                     int scale, std::int32_t left, std::int32_t top, int lobes, Footprint& fp);

}  // namespace texcut
