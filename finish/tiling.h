#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "finish/texture.h"

namespace texcut {

// The least width and height MakeTileable takes: below it the seam, the
// patch that covers it and the band its light is evened in do not fit.
inline constexpr std::int32_t kTileMinSide = 64;
// How far a structured texture may be resampled to hold a whole number of
// its periods across the tile; past it the structure is left as it is.
inline constexpr double kTileMaxPeriodStretch = 0.05;

struct TileOptions {
  // The size of the result; 0 keeps the input's.
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct TileResult {
  LinearTexture texture;
  // What was done beyond covering the seams, for standard error: e.g.
  // "resampled by +1.8 % across to 7 periods of 93.1 px"; empty when the
  // texture was kept pixel for pixel away from the seams.
  std::string note;
  // The structure's period along each axis, in input pixels: the one the
  // tile holds a whole number of, else the strongest found; 0 when
  // there is none (a stochastic texture).
  double period_x = 0;
  double period_y = 0;
  // The tile's scale against the input along each axis (1 when kept).
  double scale_x = 1;
  double scale_y = 1;
};

// Makes `texture` (linear light) tile: its right edge meets its left and
// its bottom its top with no step, no blur and the structure continued.
// Each wrap is covered by a strip of the texture's own, taken where it
// matches both edges best, cut into them along the least-difference path
// and evened out in the gradient domain; a structured texture is first
// brought to a whole number of periods when that takes a stretch of at most
// kTileMaxPeriodStretch. Away from the seams the pixels are the input's
// (when nothing was resampled). The error text when the texture is too
// small or the target size out of range; std::bad_alloc when the memory is
// not there. Same bytes for any thread count.
std::variant<TileResult, std::string> MakeTileable(const LinearTexture& texture,
                                                   const TileOptions& options);

}  // namespace texcut
