#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "rectify/homography.h"

namespace texcut {

// How far from the source's axes a footprint may lean and still count as
// lying along them: each column's off-axis part against its on-axis part (a
// fifth: about 11 degrees). And how wide it may be: aligned kernels are for
// footprints of at most two source pixels a side, where the mapping
// enlarges or shrinks mildly; beyond, the kernel's slant starts to show
// against the true texture (fidelity scenes: aligning up to two pixels cost
// at most 0.16 dB on any scene, up to four pixels 1.8 dB, up to six 4.2 dB,
// and every footprint 6 dB on average at 256 x 256 from lossless photos).
inline constexpr double kAlignedSlant = 0.2;
inline constexpr double kMaxAlignedWidth = 2.0;

// Whether a frame with columns (ux, uy) and (vx, vy), one output step each
// in source pixels, counts as aligned, and the aligned kernel's widths. A
// frame that enlarges both ways (each column at most one source pixel
// long) does whatever its slant: the kernel then only interpolates between
// source pixels, one pixel a unit, and the source's own axes serve that as
// well as the output's (fidelity scenes: within 0.01 dB; see
// docs/fidelity.md), at a fixed 6 x 6 taps, separable, instead of an
// oriented kernel's 8 x 8 reach weighed tap by tap.
inline bool AlignedFrame(double ux, double uy, double vx, double vy, double& sx, double& sy) {
  sx = std::max(1.0, std::abs(ux));
  sy = std::max(1.0, std::abs(vy));
  if (ux * ux + uy * uy <= 1 && vx * vx + vy * vy <= 1) return true;
  return std::abs(uy) <= kAlignedSlant * std::abs(ux) &&
         std::abs(vx) <= kAlignedSlant * std::abs(vy) && sx <= kMaxAlignedWidth &&
         sy <= kMaxAlignedWidth;
}

// What one output pixel sees of the source: the centre q of its footprint
// in source pixel coordinates, and the inverse a of its frame (columns: one
// output step along u and along v, in source pixels, each at least one
// source pixel long), which takes a source offset to kernel coordinates. The
// kernel covers |e| < lobes in both kernel coordinates; rx, ry bound that
// region around q.
struct Footprint {
  double qx = 0, qy = 0;
  Jacobian a;
  double rx = 0, ry = 0;
  // The frame enlarges both ways, or lies along the source's axes and is
  // at most kMaxAlignedWidth source pixels a side: the kernel then lies exactly
  // along the source's axes, sx by sy source pixels a unit (each at least
  // one), its weights one row and one column.
  bool aligned = false;
  double sx = 1, sy = 1;
};

// Widens frame f, if needed, so that it maps the unit square onto a shape
// holding a unit disc's worth in every direction: its smaller singular
// value is raised to 1 (keeping its sign), the rest of its singular value
// decomposition kept.
Jacobian RaiseSmallerSingularValue(const Jacobian& f);

// The footprint of output pixel (u, v) for a source `scale` picture pixels
// to a source pixel, whose pixel (0, 0) starts at picture (left, top) * scale.
// False where the mapping is not defined (the output point maps to infinity).
bool OutputFootprint(const Homography& output_to_picture, std::int32_t u, std::int32_t v,
                     int scale, std::int32_t left, std::int32_t top, double lobes, Footprint& fp);

}  // namespace texcut
