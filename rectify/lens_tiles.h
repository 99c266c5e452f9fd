#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rectify/homography.h"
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

}  // namespace texcut
