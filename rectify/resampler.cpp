#include "rectify/resampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "base/parallel.h"
#include "rectify/clipped_footprint.h"
#include "rectify/footprint.h"
#include "rectify/lanczos3.h"
#include "rectify/resample_filter.h"
#include "rectify/row_taps.h"

namespace texcut {

namespace {

// Outputs from this many pixels on are shared among the workers, in tiles
// of this many rows and columns.
constexpr std::int64_t kParallelPixels = 4096;
constexpr std::int32_t kBandRows = 16;
constexpr std::int32_t kTileColumns = 256;

// How many source rows from the top the output's tile of rows [first, last)
// and columns [c0, c1) may read. A homography maps the tile's rectangle onto
// a convex quad whose lowest point is a corner's, and the footprints' reach
// changes little over a tile; two rows more cover rounding.
std::int32_t SourceRowsNeeded(const RectifySource& s, const Homography& h, std::int32_t c0,
                              std::int32_t c1, std::int32_t first, std::int32_t last) {
  double lowest = -INFINITY, reach = 0;
  for (const std::int32_t v : {first, last - 1}) {
    for (const std::int32_t u : {c0, c1 - 1}) {
      Footprint fp;
      if (!OutputFootprint(h, u, v, s.scale, s.left, s.top, kRectifyLobes, fp)) return s.height;
      lowest = std::max(lowest, fp.qy);
      reach = std::max(reach, fp.ry);
    }
  }
  return static_cast<std::int32_t>(std::clamp(std::ceil(lowest + reach) + 2, 0.0, static_cast<double>(s.height)));
}

}  // namespace

bool Rectify(const RectifySource& source, const Homography& output_to_picture,
             RectifiedImage& out, RowProgress* progress, VectorKernels kernels, StopRequest stop,
             ResampleFilter filter) {
  const FilterKernels k = PickFilterKernels(filter, kernels);
  const OutputRowFn output_row = k.output_row;
  const std::int32_t width = out.width();
  const double inv_scale = 1.0 / source.scale;
  // `rest`: room for a tile row's columns the vector code leaves, one per
  // worker.
  auto tile = [&](std::int32_t first, std::int32_t last, std::int32_t c0, std::int32_t c1,
                  std::vector<std::int32_t>& rest) {
    Footprint fp;
    auto general = [&](std::uint32_t* row, std::int32_t u, std::int32_t v) {
      if (!OutputFootprint(output_to_picture, u, v, source.scale, source.left, source.top,
                           k.lobes, fp)) {
        row[u] = 0;
      } else if (fp.aligned) {
        row[u] = k.aligned(source.pixels, source.width, source.height, source.stride, fp.qx,
                           fp.qy, fp.sx, fp.sy);
      } else {
        row[u] = k.bounded(k.oriented, source.pixels, source.width, source.height,
                           source.stride, fp);
      }
    };
    for (std::int32_t v = first; v < last && !stop.requested(); ++v) {
      std::uint32_t* row = out.row(v);
      if (output_row == nullptr) {
        for (std::int32_t u = c0; u < c1; ++u) general(row, u, v);
        continue;
      }
      // Where the footprint is aligned, the vector code takes the tile's
      // row at a time; the rest here.
      const OutputRow job{source.pixels, source.width, source.height, source.stride,
                          output_to_picture.coefficients().data(), inv_scale,
                          static_cast<double>(source.left), static_cast<double>(source.top),
                          v + 0.5, row, c0, c1};
      const std::int32_t left_over = output_row(job, rest.data());
      for (std::int32_t i = 0; i < left_over; ++i) general(row, rest[static_cast<std::size_t>(i)], v);
    }
  };
  // The output is made in tiles of kBandRows x kTileColumns, row by row
  // within each, so that what a tile reads of the source stays in the
  // caches: an output row far from the source's axes crosses thousands of
  // source rows, each read again only by the next output rows (1.6 x on the
  // bench quad turned by 30 degrees, enlarged to 4096 x 4096). Tiles go to
  // whichever worker is free next, band by band from the top, so that with
  // a source still being decoded all follow the decoder down (split by
  // position, most would wait for rows far below the decoder), and the
  // last ones are small enough for the workers to end together.
  const std::int32_t height = out.height();
  const std::int32_t bands = (height + kBandRows - 1) / kBandRows;
  const std::int32_t tiles_a_band = (width + kTileColumns - 1) / kTileColumns;
  const std::int64_t tiles = static_cast<std::int64_t>(bands) * tiles_a_band;
  std::atomic<std::int64_t> next{0};
  auto worker = [&](std::int64_t, std::int64_t) {
    std::vector<std::int32_t> rest(output_row != nullptr ? static_cast<std::size_t>(kTileColumns) : 0);
    std::int32_t there = 0;  // source rows known to be decoded
    for (std::int64_t t; !stop.requested() && (t = next.fetch_add(1, std::memory_order_relaxed)) < tiles;) {
      const auto b = static_cast<std::int32_t>(t / tiles_a_band);
      const std::int32_t first = b * kBandRows, last = std::min(height, first + kBandRows);
      const auto c0 = static_cast<std::int32_t>(t % tiles_a_band) * kTileColumns;
      const std::int32_t c1 = std::min(width, c0 + kTileColumns);
      // Each tile waits for its own rows, not its band's: across a slanted
      // quad a band's lowest reach can be hundreds of rows below most of
      // its tiles', which then idled while the decoder got there.
      if (progress != nullptr) {
        const std::int32_t need = SourceRowsNeeded(source, output_to_picture, c0, c1, first, last);
        if (need > there) there = progress->WaitFor(need);
      }
      tile(first, last, c0, c1, rest);
    }
  };
  const std::int64_t workers = static_cast<std::int64_t>(width) * height >= kParallelPixels
                                   ? std::min<std::int64_t>(PoolThreads(), tiles)
                                   : 1;
  ParallelRange(workers, 1, worker);
  return !stop.requested();
}

int CoarsestSourceScale(const Homography& output_to_picture, std::int32_t width,
                        std::int32_t height, const ScaleMargins& margins) {
  // The picture's finest step per output pixel, over a grid that includes
  // the output's corner pixels, where a homography's extremes lie.
  constexpr int kGrid = 16;
  double finest = INFINITY;
  for (int gy = 0; gy <= kGrid; ++gy) {
    for (int gx = 0; gx <= kGrid; ++gx) {
      const double u = 0.5 + (width - 1.0) * gx / kGrid, v = 0.5 + (height - 1.0) * gy / kGrid;
      const double s = std::abs(Decompose(output_to_picture.Derivative(u, v)).smaller);
      finest = std::isfinite(s) ? std::min(finest, s) : 0;
    }
  }
  int scale = 1;
  for (const double margin : {margins.half, margins.quarter, margins.eighth}) {
    if (!(scale * 2 * margin <= finest)) break;
    scale *= 2;
  }
  return scale;
}

Rect NeededPictureRect(const Homography& output_to_picture, std::int32_t width,
                       std::int32_t height, std::int32_t picture_width,
                       std::int32_t picture_height, int scale) {
  // The quad is convex, so the footprints reaching furthest out belong to
  // the output's border pixels; one source pixel more on each side covers
  // rounding.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  auto take = [&](std::int32_t u, std::int32_t v) {
    Footprint fp;
    if (!OutputFootprint(output_to_picture, u, v, scale, 0, 0, kRectifyLobes, fp)) return;
    x0 = std::min(x0, fp.qx - fp.rx - 1);
    x1 = std::max(x1, fp.qx + fp.rx + 1);
    y0 = std::min(y0, fp.qy - fp.ry - 1);
    y1 = std::max(y1, fp.qy + fp.ry + 1);
  };
  for (std::int32_t u = 0; u < width; ++u) {
    take(u, 0);
    take(u, height - 1);
  }
  for (std::int32_t v = 0; v < height; ++v) {
    take(0, v);
    take(width - 1, v);
  }
  Rect r;
  if (!(x0 <= x1) || !(y0 <= y1)) return r;
  auto clip = [scale](double v, std::int32_t limit) {
    const double p = std::floor(v) * scale;
    return static_cast<std::int32_t>(std::clamp(p, 0.0, static_cast<double>(limit)));
  };
  r.left = clip(x0, picture_width);
  r.top = clip(y0, picture_height);
  r.right = clip(std::ceil(x1) + 1, picture_width);
  r.bottom = clip(std::ceil(y1) + 1, picture_height);
  return r;
}

}  // namespace texcut
