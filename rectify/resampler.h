#pragma once

#include <cstddef>
#include <cmath>
#include <cstdint>

#include "base/geometry.h"
#include "base/row_progress.h"
#include "base/stop_request.h"
#include "rectify/lanczos3.h"
#include "rectify/homography.h"
#include "rectify/rectified_image.h"
#include "rectify/resample_filter.h"
#include "rectify/row_taps.h"

namespace texcut {

// Where the rectifier reads: the picture, or a window of it decoded at a
// reduced scale. Window pixel (i, j) spans picture coordinates
// ((left + i) scale, (top + j) scale) to ((left + i + 1) scale, ...). Samples
// outside the picture are black; the window must hold every sample inside
// the picture that the output needs (NeededPictureRect gives them).
struct RectifySource {
  const std::uint32_t* pixels = nullptr;  // 0x00RRGGBB
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::ptrdiff_t stride = 0;  // words from one row to the next
  std::int32_t picture_width = 0;  // the whole picture at full scale
  std::int32_t picture_height = 0;
  int scale = 1;
  std::int32_t left = 0;
  std::int32_t top = 0;
};

// The resampling filter: the Lanczos kernel of three lobes (lanczos3.h),
// laid along the output's own axes and stretched per output pixel by the
// homography's local derivative, so that each output pixel averages exactly
// the part of the picture it covers (alias-free where the mapping shrinks,
// anisotropic where it shrinks more one way than the other). Along an axis
// where the mapping enlarges, the kernel spans picture pixels instead, and
// becomes a sharp interpolation; where it enlarges both ways along the
// picture's axes, it lies along them.
inline constexpr int kRectifyLobes = kLanczosLobes;

// Fills `out` with the picture seen through `output_to_picture`, which maps
// output coordinates (0..W, 0..H; pixel (u, v) centred at (u + 0.5, v + 0.5))
// to picture coordinates. Uses both cores. With `progress`, the source's
// rows are still being written by another thread, top to bottom: each band
// of output rows waits until the source rows it reads are there, so that
// the two overlap.
// `kernels` chooses among the plain code and the processor's faster
// kernels, to compare them. A `stop` request ends the work at the next
// piece of an output row: false then, and the pixels not reached are left
// as they were. `filter` replaces the kernel above with another of the
// same footprint (resample_filter.h).
bool Rectify(const RectifySource& source, const Homography& output_to_picture,
             RectifiedImage& out, RowProgress* progress = nullptr,
             VectorKernels kernels = VectorKernels::kFastest, StopRequest stop = {},
             ResampleFilter filter = ResampleFilter::kLanczos3);

// How many source pixels per output pixel, in every direction and
// everywhere, a source read at 1/2, 1/4 and 1/8 of the picture's size must
// still give for the output to use it; infinity never uses that scale.
struct ScaleMargins {
  double half = INFINITY;
  double quarter = INFINITY;
  double eighth = INFINITY;
};

// The coarsest source scale (1, 2, 4 or 8 picture pixels a source pixel)
// whose margin is met and whose finer scales' margins are too: reading the
// picture that coarsely (a JPEG decoded at 1/2, 1/4 or 1/8) loses little
// the output can show.
int CoarsestSourceScale(const Homography& output_to_picture, std::int32_t width,
                        std::int32_t height, const ScaleMargins& margins);

// The smallest pixel-aligned rectangle of the picture, clipped to it, that
// holds every picture pixel Rectify may read at `scale`; empty when the
// output sees nothing of the picture.
Rect NeededPictureRect(const Homography& output_to_picture, std::int32_t width,
                       std::int32_t height, std::int32_t picture_width,
                       std::int32_t picture_height, int scale);

}  // namespace texcut
