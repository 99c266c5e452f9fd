#pragma once

#include <cstdint>
#include <vector>

#include "finish/texture.h"

namespace texcut {

// How the wrap along x of a texture W wide is covered to make it repeat
// every `length` columns. The texture is laid on a circle of `length`
// columns, its column x at x; where its right end meets its left, a strip
// of its own columns [source, source + patch_width) is laid over the last
// `overlap` columns of the right end and the first `overlap` of the left
// (more or fewer columns between them when `length` is not W), and cut
// into each along the path of least difference. Offsets u count from the
// strip's first column, at circle column W - overlap.
struct WrapPlan {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t length = 0;
  std::int32_t overlap = 0;
  std::int32_t patch_width = 0;
  std::int32_t source = 0;
  // Per row: the first u taken from the strip, and the first u after it
  // taken from the left end again.
  std::vector<std::int32_t> enter;
  std::vector<std::int32_t> leave;

  // Which of the three layers a pixel at offset u of row y comes from:
  // 0 the texture's right end, 1 the strip, 2 its left end.
  int Layer(std::int32_t u, std::int32_t y) const { return u < enter[y] ? 0 : (u < leave[y] ? 1 : 2); }
  // The texture column layer `layer` puts at offset u; only meaningful
  // where that layer lies (see Layer, and both layers beside a cut).
  std::int32_t SourceColumn(int layer, std::int32_t u) const {
    if (layer == 0) return width - overlap + u;
    if (layer == 1) return source + u;
    return u - patch_width + overlap;
  }
  // The circle column of offset u.
  std::int32_t CircleColumn(std::int32_t u) const {
    const std::int32_t c = (width - overlap + u) % length;
    return c < 0 ? c + length : c;
  }
};

// Chooses the strip that matches both ends best and the cuts through the
// overlaps. `length` within a few percent of the texture's width;
// `base_overlap` the least width each cut may wander in (8 at least).
// The width must leave room for the strip apart from the seam (see
// kTileMinSide). `closed`: the rows wrap (the texture already tiles the
// other way), so each cut's last row must meet its first.
WrapPlan PlanWrap(const LinearTexture& texture, std::int32_t length, std::int32_t base_overlap, bool closed);

// The texture laid on the circle as `plan` says: `length` x height.
LinearTexture ComposeWrap(const LinearTexture& texture, const WrapPlan& plan);

}  // namespace texcut
