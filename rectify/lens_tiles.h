#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/parallel.h"
#include "base/row_progress.h"
#include "base/stop_request.h"
#include "rectify/homography.h"
#include "rectify/rectified_image.h"
#include "rectify/resampler.h"

namespace texcut {

class LensMapping;

// As the perspective cut: outputs from this many pixels on are shared among
// the workers in bands of this many rows.
inline constexpr std::int64_t kLensParallelPixels = 4096;
inline constexpr std::int32_t kLensBandRows = 16;
// Tiles start this wide and as high as a band: a row of the vector code
// costs a few dozen pixels' work to start (1.2 x at 32 columns, 4096 x
// 4096, against the perspective cut).
inline constexpr std::int32_t kLensTileColumns = 512;

// A tile of output pixels, columns [u0, u0 + w) of rows [v0, v0 + h), and
// the homographies from tile coordinates (the output's, less (u0, v0)) to
// the picture, one for each mapping it was made for (the first in
// to_picture, the others in `more`); none where the lens does not reach.
struct LensTile {
  std::int32_t u0, v0, w, h;
  std::optional<Homography> to_picture;
  std::array<Homography, 2> more;
};

// The tiles of the output rectangle at (u0, v0), w x h, for one mapping or
// for up to three at once (a tile is then halved until each of them stays
// within kLensTileTolerance of its homography), added to `tiles`.
void AddLensTiles(std::span<const LensMapping> mappings, std::int32_t u0, std::int32_t v0,
                  std::int32_t w, std::int32_t h, std::vector<LensTile>& tiles);

// How many source rows the tiles may read, through each of their first
// `mappings` homographies (see SourceRowsNeeded in the perspective cut): a
// tile's lowest reach lies at one of its corners.
std::int32_t LensTilesSourceRows(const RectifySource& s, const std::vector<LensTile>& tiles,
                                 int mappings);

// The lens cut's frame, for one mapping or several at once: the output in
// bands of kLensBandRows, each to whichever worker is free next; a band's
// tiles are made (and with `progress` the source rows they read waited
// for), then for each of its rows every tile crossing it is made by
// `tile_row(row, v, tile, rest)`, `row` the output row, `rest` room for
// kLensTileColumns columns; tiles the lens does not reach are black. False
// when `stop` ended it.
template <typename TileRow>
bool CutThroughLensTiles(std::span<const LensMapping> mappings, const RectifySource& source,
                         RectifiedImage& out, RowProgress* progress, StopRequest stop,
                         TileRow tile_row) {
  const std::int32_t width = out.width(), height = out.height();
  auto band = [&](std::int32_t first, std::int32_t last, std::vector<LensTile>& tiles,
                  std::vector<std::int32_t>& rest) {
    tiles.clear();
    for (std::int32_t u0 = 0; u0 < width; u0 += kLensTileColumns) {
      AddLensTiles(mappings, u0, first, std::min(kLensTileColumns, width - u0), last - first, tiles);
    }
    if (progress != nullptr) {
      progress->WaitFor(LensTilesSourceRows(source, tiles, static_cast<int>(mappings.size())));
    }
    for (std::int32_t v = first; v < last && !stop.requested(); ++v) {
      std::uint32_t* row = out.row(v);
      for (const LensTile& t : tiles) {
        if (v < t.v0 || v >= t.v0 + t.h) continue;
        if (!t.to_picture) {
          std::fill(row + t.u0, row + t.u0 + t.w, 0u);
        } else {
          tile_row(row, v, t, rest);
        }
      }
    }
  };
  const std::int32_t bands = (height + kLensBandRows - 1) / kLensBandRows;
  std::atomic<std::int32_t> next{0};
  auto worker = [&](std::int64_t, std::int64_t) {
    std::vector<LensTile> tiles;
    std::vector<std::int32_t> rest(kLensTileColumns);
    for (std::int32_t b; !stop.requested() && (b = next.fetch_add(1, std::memory_order_relaxed)) < bands;) {
      const std::int32_t first = b * kLensBandRows;
      band(first, std::min(height, first + kLensBandRows), tiles, rest);
    }
  };
  const std::int64_t workers = static_cast<std::int64_t>(width) * height >= kLensParallelPixels
                                   ? std::min<std::int64_t>(PoolThreads(), bands)
                                   : 1;
  ParallelRange(workers, 1, worker);
  return !stop.requested();
}

}  // namespace texcut
