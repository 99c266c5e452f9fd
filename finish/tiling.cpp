#include "finish/tiling.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "finish/tile_blend.h"
#include "finish/tile_period.h"
#include "finish/tile_resample.h"
#include "finish/tile_seam.h"

namespace texcut {

namespace {

// The largest target side taken: more than any texture a game loads.
constexpr std::int32_t kMaxTileSide = 32768;

// How one axis's wrap is closed: the circle's length in input pixels, and
// what to say of it.
struct AxisPlan {
  std::int32_t length = 0;
  std::int32_t periods = 0;
  // The period the circle holds whole, or else the strongest found; 0 for
  // none.
  double period = 0;
  std::string note;
};

std::string Percent(double scale) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f %%", (scale - 1) * 100);
  return text;
}

// A structured axis is laid on a circle holding a whole number of one of
// its periods (the first in `periods` that allows it) when that is within
// kTileMaxPeriodStretch of the input; a stochastic one keeps its length.
AxisPlan PlanAxis(std::int32_t side, std::int32_t target, const std::vector<double>& periods, const char* axis) {
  AxisPlan plan;
  plan.length = side;
  for (double period : periods) {
    const std::int32_t count = std::max(1, static_cast<std::int32_t>(std::lround(side / period)));
    const std::int32_t length = static_cast<std::int32_t>(std::lround(count * period));
    if (std::abs(static_cast<double>(length) / side - 1) > kTileMaxPeriodStretch) continue;
    plan.length = length;
    plan.periods = count;
    plan.period = period;
    if (length != target) {
      char text[160];
      std::snprintf(text, sizeof text, "resampled by %s %s to %d periods of %.1f px",
                    Percent(static_cast<double>(target) / length).c_str(), axis, count, period * target / length);
      plan.note = text;
    }
    return plan;
  }
  char text[160];
  if (!periods.empty()) {
    plan.period = periods.front();
    std::snprintf(text, sizeof text, "the structure's period %s (%.1f px) does not fit the tile within %.0f %%", axis,
                  periods.front(), kTileMaxPeriodStretch * 100);
    plan.note = text;
  }
  if (target != side) {
    std::snprintf(text, sizeof text, "resampled by %s %s to %d px", Percent(static_cast<double>(target) / side).c_str(),
                  axis, target);
    plan.note = plan.note.empty() ? std::string(text) : plan.note + "; " + text;
  }
  return plan;
}

// The least width each cut may wander in, for a side of `side` pixels.
std::int32_t BaseOverlap(std::int32_t side) { return std::clamp(side / 48, 8, 32); }

// How far beyond the strip the cuts' difference is spread: twice the
// overlap and more, so that it fades slowly, but within an eighth of the
// side of the wrap, so that a small texture's seam does not reach over half
// of it (at 128 a side the band would span 64 rows).
std::int32_t BlendMargin(std::int32_t side, std::int32_t overlap) {
  return std::min(2 * overlap + 8, std::max(8, side / 8 - overlap));
}

// Closes the wrap along x of `texture` on a circle of `length` columns,
// then brings it to `target` columns.
LinearTexture CloseRows(const LinearTexture& texture, std::int32_t length, std::int32_t target, bool periodic_rows) {
  const std::int32_t overlap = BaseOverlap(texture.width());
  const WrapPlan plan = PlanWrap(texture, length, overlap, periodic_rows);
  LinearTexture circle = ComposeWrap(texture, plan);
  BlendWrap(texture, plan, BlendMargin(texture.width(), overlap), periodic_rows, circle);
  if (length == target) return circle;
  return ResampleRowsPeriodic(circle, target);
}

std::string Join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "; " + b;
}

}  // namespace

std::variant<TileResult, std::string> MakeTileable(const LinearTexture& texture, const TileOptions& options) {
  const std::int32_t w = texture.width();
  const std::int32_t h = texture.height();
  if (w < kTileMinSide || h < kTileMinSide) {
    char text[160];
    std::snprintf(text, sizeof text, "a texture of %d x %d is too small to tile: it needs at least %d x %d pixels", w,
                  h, kTileMinSide, kTileMinSide);
    return std::string(text);
  }
  if (options.width < 0 || options.height < 0 || options.width > kMaxTileSide || options.height > kMaxTileSide ||
      (options.width != 0 && options.width < kTileMinSide) || (options.height != 0 && options.height < kTileMinSide)) {
    char text[160];
    std::snprintf(text, sizeof text, "a tile of %d x %d cannot be made: each side must be from %d to %d pixels",
                  options.width, options.height, kTileMinSide, kMaxTileSide);
    return std::string(text);
  }
  const std::int32_t target_w = options.width != 0 ? options.width : w;
  const std::int32_t target_h = options.height != 0 ? options.height : h;

  const TexturePeriod period = FindTexturePeriod(texture);
  const AxisPlan across = PlanAxis(w, target_w, period.x, "across");
  const AxisPlan down = PlanAxis(h, target_h, period.y, "down");

  const LinearTexture rows = CloseRows(texture, across.length, target_w, false);
  // The same step on the transposed texture closes the other wrap; its rows
  // (the columns) now wrap, so its cuts must meet end to end.
  LinearTexture tiled = Transposed(CloseRows(Transposed(rows), down.length, target_h, true));

  TileResult result{std::move(tiled), Join(across.note, down.note), across.period, down.period,
                    static_cast<double>(target_w) / across.length, static_cast<double>(target_h) / down.length};
  return result;
}

}  // namespace texcut
