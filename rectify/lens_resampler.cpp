/*
 * Cuts the output through a real lens by treating it as small tiles, each with a homography close
 * enough to the true mapping for the perspective cut's kernels to be used unchanged.
 * RectifyThroughLens supplies the work for one row of one tile, while CutThroughLensTiles makes
 * the tiles, shares out the bands and handles stopping. The planning functions walk the same tiles
 * through ForEachTile, so the scale and picture area they report match what the cut reads.
 */
#include "rectify/lens_resampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <vector>

#include "base/parallel.h"
#include "rectify/clipped_footprint.h"
#include "rectify/footprint.h"
#include "rectify/lens_tiles.h"
#include "rectify/row_taps.h"

namespace texcut {

namespace {

// The matrix product l r, which applies r first; swapping the arguments changes the result.
Jacobian Product(const Jacobian& l, const Jacobian& r) {
  return {l.a * r.a + l.b * r.c, l.a * r.b + l.b * r.d, l.c * r.a + l.d * r.c,
          l.c * r.b + l.d * r.d};
}

}  // namespace

// The chain rule, with each stage's derivative taken where the stage before it put the point: the
// homography's at the output point, the lens's at the pinhole point and the shift's at the
// distorted point.
Jacobian LensMapping::Derivative(double x, double y) const {
  const Jacobian h = to_pinhole_.Derivative(x, y);
  const PointF pinhole = to_pinhole_.Map(x, y);
  Jacobian d = lens_.Derivative(pinhole);
  if (shift_) d = Product(shift_->Derivative(lens_.Distort(pinhole)), d);
  return Product(d, h);
}

bool RectifyThroughLens(const RectifySource& source, const LensMapping& mapping,
                        RectifiedImage& out, RowProgress* progress, VectorKernels kernels,
                        StopRequest stop, ResampleFilter filter) {
  const FilterKernels k = PickFilterKernels(filter, kernels);
  const OutputRowFn output_row = k.output_row;
  const double inv_scale = 1.0 / source.scale;
  return CutThroughLensTiles({&mapping, 1}, source, out, progress, stop,
                             [&](std::uint32_t* row, std::int32_t v, const LensTile& t,
                                 std::vector<std::int32_t>& rest) {
    Footprint fp;
    // `u` counts from the tile's left edge, so the output column is t.u0 + u. The footprint is
    // filled in by OutputFootprint and may be read only when that returns true.
    auto general = [&](std::int32_t u) {
      if (!OutputFootprint(*t.to_picture, u, v - t.v0, source.scale, source.left, source.top,
                           k.lobes, fp)) {
        row[t.u0 + u] = 0;
      } else if (fp.aligned) {
        row[t.u0 + u] = k.aligned(source.pixels, source.width, source.height, source.stride,
                                  fp.qx, fp.qy, fp.sx, fp.sy);
      } else {
        row[t.u0 + u] = k.bounded(k.oriented, source.pixels, source.width, source.height,
                                  source.stride, fp);
      }
    };
    if (output_row == nullptr) {
      for (std::int32_t u = 0; u < t.w; ++u) general(u);
      return;
    }
    // The row's centre is in tile coordinates: row 10 of a tile starting at row 8 gives 10 - 8 +
    // 0.5 = 2.5.
    const OutputRow job{source.pixels, source.width, source.height, source.stride,
                        t.to_picture->coefficients().data(), inv_scale,
                        static_cast<double>(source.left), static_cast<double>(source.top),
                        v - t.v0 + 0.5, row + t.u0, 0, t.w};
    // The row kernel lists in `rest` the columns it did not make, and these are then done singly.
    // A tile is at most kLensTileColumns wide, so the list fits.
    const std::int32_t left_over = output_row(job, rest.data());
    for (std::int32_t i = 0; i < left_over; ++i) general(rest[static_cast<std::size_t>(i)]);
  });
}

namespace {

// Every tile of the output, band by band (as RectifyThroughLens makes
// them); with `border_only`, only those of the bands' first and last
// columns and of the top and bottom bands.
template <typename Take>
void ForEachTile(const LensMapping& m, std::int32_t width, std::int32_t height, bool border_only,
                 Take take) {
  std::vector<LensTile> tiles;
  for (std::int32_t first = 0; first < height; first += kLensBandRows) {
    // AddLensTiles appends, so without this the earlier bands' tiles would be taken again.
    tiles.clear();
    const std::int32_t rows = std::min(kLensBandRows, height - first);
    const bool whole = !border_only || first == 0 || first + rows == height;
    for (std::int32_t u0 = 0; u0 < width; u0 += kLensTileColumns) {
      const std::int32_t columns = std::min(kLensTileColumns, width - u0);
      // With `border_only`, a 1200 x 40 output has bands at rows 0, 16 and 32. The first and last
      // are taken whole; the middle one keeps the blocks at columns 0 and 1024 and skips the one
      // at 512.
      if (whole || u0 == 0 || u0 + columns == width) AddLensTiles({&m, 1}, u0, first, columns, rows, tiles);
    }
    for (const LensTile& t : tiles) {
      if (t.to_picture) take(t);
    }
  }
}

}  // namespace

double LensTilesDeparture(const LensMapping& mapping, std::int32_t width, std::int32_t height) {
  double worst = 0;
  ForEachTile(mapping, width, height, false, [&](const LensTile& t) {
    for (std::int32_t v = 0; v < t.h; ++v) {
      for (std::int32_t u = 0; u < t.w; ++u) {
        const double x = t.u0 + u + 0.5, y = t.v0 + v + 0.5;
        const PointF got = t.to_picture->Map(u + 0.5, v + 0.5), want = mapping.Map(x, y);
        // Dividing by the smaller stretch gives the worst case in output pixels: a stray of 0.02
        // picture pixels where the stretch is 0.5 counts as 0.04.
        const double stretch = std::abs(Decompose(mapping.Derivative(x, y)).smaller);
        worst = std::max(worst, std::hypot(got.x - want.x, got.y - want.y) / stretch);
      }
    }
  });
  return worst;
}

// Both through the tiles the cut reads with, by the perspective cut's own
// rules for each.
int CoarsestSourceScaleThroughLens(const LensMapping& mapping, std::int32_t width,
                                   std::int32_t height, const ScaleMargins& margins) {
  int scale = 0;  // none yet
  ForEachTile(mapping, width, height, false, [&](const LensTile& t) {
    const int s = CoarsestSourceScale(*t.to_picture, t.w, t.h, margins);
    // The most demanding tile decides, since one scale serves the whole cut: tiles asking for 4, 2
    // and 4 give 2. If no tile is reached, the 0 becomes 1 on return.
    scale = scale == 0 ? s : std::min(scale, s);
  });
  return std::max(scale, 1);
}

Rect NeededPictureRectThroughLens(const LensMapping& mapping, std::int32_t width,
                                  std::int32_t height, std::int32_t picture_width,
                                  std::int32_t picture_height, int scale) {
  // D is one to one on its domain: the tiles along the output's border
  // bound what all of them read.
  Rect r;
  ForEachTile(mapping, width, height, true, [&](const LensTile& t) {
    const Rect need =
        NeededPictureRect(*t.to_picture, t.w, t.h, picture_width, picture_height, scale);
    // An empty rectangle must not join the union, where its coordinates would stretch the bounds.
    if (need.empty()) return;
    r = r.empty() ? need
                  : Rect{std::min(r.left, need.left), std::min(r.top, need.top),
                         std::max(r.right, need.right), std::max(r.bottom, need.bottom)};
  });
  return r;
}

}  // namespace texcut
