#include "finish/even_light.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/parallel.h"
#include "finish/guided_filter.h"
#include "finish/light_field.h"
#include "finish/log_polynomial.h"
#include "finish/median3.h"
#include "finish/plane.h"

namespace texcut {

namespace {

// Below this, linear light is taken as this: the logarithm of black is no
// light to divide by (1e-4 is well under the first sRGB step, 3e-4).
constexpr float kFloor = 1e-4f;
// Coarse cells per light scale: enough that the median window (one scale
// across) holds some 17 x 17 cells.
constexpr int kCellsPerScale = 16;
constexpr int kMaxCells = 1024;
// The guided pass's window reaches this many pixels at least.
constexpr int kMinGuidedRadius = 3;
// A step in the log light the guide must show before the light follows it
// (0.1 squared: some 10 % in brightness).
constexpr float kGuideEpsilon = 0.01f;
// The passes after the first, each from the light the one before made, and
// how strong a step of the guide they follow (0.045 squared). The first
// pass starts from the coarse light, whose step at a shadow's edge spans
// some cells: the light follows the guide's sharp step only in part, and
// the rest stays in the texture as a line along the edge. Each pass takes
// more of it.
constexpr int kGuidedPasses = 2;
constexpr float kRefineEpsilon = 0.002f;
// The step of the coarse light across two cells that makes an edge: a
// third in brightness. The steepest vignette of a wide lens rises some
// 0.1 across two cells at the default scale; a shadow's edge 0.5 and more.
constexpr float kEdgeStep = 0.3f;

// The swing of a channel's share of the light across the texture, in log
// units, below which it is taken for the texture's own (and from which to
// twice it, more and more for a cast): 0.1 is some 10 % in red : green.
constexpr float kFaintCast = 0.1f;

// Rec. 709 / sRGB luminance weights, for linear light.
constexpr float kLuma[3] = {0.2126f, 0.7152f, 0.0722f};

Plane LogOf(const LinearTexture& t, int channel) {
  Plane out(t.width(), t.height());
  ParallelRange(t.height(), 16, [&](std::int64_t begin, std::int64_t end) {
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      float* dst = out.row(y);
      if (channel >= 0) {
        const float* src = t.row(channel, y);
        for (std::int32_t x = 0; x < t.width(); ++x) dst[x] = std::log(std::max(src[x], kFloor));
      } else {
        const float* r = t.row(0, y);
        const float* g = t.row(1, y);
        const float* b = t.row(2, y);
        for (std::int32_t x = 0; x < t.width(); ++x) {
          const float luma = kLuma[0] * r[x] + kLuma[1] * g[x] + kLuma[2] * b[x];
          dst[x] = std::log(std::max(luma, kFloor));
        }
      }
    }
  });
  return out;
}

// The mean of a plane, summed row by row then over rows in order: the same
// whatever the split.
double MeanOf(const Plane& p) {
  std::vector<double> rows(static_cast<std::size_t>(p.height));
  ParallelRange(p.height, 16, [&](std::int64_t begin, std::int64_t end) {
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      double s = 0;
      const float* src = p.row(y);
      for (std::int32_t x = 0; x < p.width; ++x) s += src[x];
      rows[y] = s;
    }
  });
  double total = 0;
  for (double r : rows) total += r;
  return total / (static_cast<double>(p.width) * p.height);
}

// The side of the coarse grid's cells: kCellsPerScale to a light scale,
// and no more than kMaxCells a side, so that a small scale on a large
// texture does not make the robust fit and the median as large as it.
int CellSide(std::int32_t scale, std::int32_t width, std::int32_t height) {
  const int per_scale = (scale + kCellsPerScale / 2) / kCellsPerScale;
  const int bound = (std::max(width, height) + kMaxCells - 1) / kMaxCells;
  return std::max({1, per_scale, bound});
}

// The log light of one log plane, at full size.
Plane LightOf(const Plane& log, std::int32_t scale, const std::vector<Plane>& cues) {
  const int block = CellSide(scale, log.width, log.height);
  const int radius = std::max(1, (scale / block) / 2);
  const Plane coarse = CoarseLight(BlockMeans(log, block), radius, cues);
  Plane light = Upsample(coarse, block, log.width, log.height);
  // Only along the light's own steps: elsewhere the guided filter would
  // take a little of the texture's detail into the light wherever the
  // light slopes.
  const Plane edges = EdgeCells(coarse, kEdgeStep);
  bool any = false;
  for (float e : edges.values) any = any || e > 0;
  if (!any) return light;
  // The guide without the grain a pixel or two across, so that the light
  // takes none of it where it follows the guide; the median keeps a
  // shadow's edge where it is, and as sharp.
  const Plane guide = Median3(log);
  const Plane guided = GuidedFilter(guide, light, std::max(kMinGuidedRadius, 4 * block), kGuideEpsilon,
                                   kGuidedPasses, kRefineEpsilon);
  const Plane gate = Upsample(edges, block, log.width, log.height);
  for (std::size_t i = 0; i < light.values.size(); ++i) {
    light.values[i] += gate.values[i] * (guided.values[i] - light.values[i]);
  }
  return light;
}

// Each channel's share of the luminance in log, on the coarse grid.
std::vector<Plane> CoarseShares(const LinearTexture& t, const Plane& coarse_luma, int block) {
  std::vector<Plane> shares;
  for (int c = 0; c < 3; ++c) {
    Plane share = BlockMeans(LogOf(t, c), block);
    for (std::size_t i = 0; i < share.values.size(); ++i) share.values[i] -= coarse_luma.values[i];
    shares.push_back(std::move(share));
  }
  return shares;
}

// Multiplies each channel of the texture by exp(level - light - cast[c]),
// cast[c] at full size (or all zero).
void Divide(LinearTexture& t, const Plane& light, double level, const Plane* cast) {
  const auto lv = static_cast<float>(level);
  ParallelRange(t.height(), 16, [&](std::int64_t begin, std::int64_t end) {
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      const float* l = light.row(y);
      for (int c = 0; c < 3; ++c) {
        float* px = t.row(c, y);
        if (cast != nullptr) {
          const float* k = cast[c].row(y);
          for (std::int32_t x = 0; x < t.width(); ++x) px[x] *= std::exp(lv - l[x] - k[x]);
        } else {
          for (std::int32_t x = 0; x < t.width(); ++x) px[x] *= std::exp(lv - l[x]);
        }
      }
    }
  });
}

}  // namespace

std::int32_t DefaultLightScale(std::int32_t width, std::int32_t height) {
  return std::max(kMinLightScale, std::min(width, height) / 4);
}

std::optional<std::string> CheckEvenLight(std::int32_t width, std::int32_t height) {
  if (width >= kMinLightSide && height >= kMinLightSide) return std::nullopt;
  return "too small for even light (" + std::to_string(width) + "x" + std::to_string(height) +
         "): it needs at least " + std::to_string(kMinLightSide) + "x" +
         std::to_string(kMinLightSide) + " pixels";
}

void EvenLight(LinearTexture& texture, LightMode mode, std::int32_t scale) {
  if (mode == LightMode::kAsShot) return;
  scale = std::clamp(scale, kMinLightScale, kMaxLightScale);
  const std::int32_t w = texture.width(), h = texture.height();
  const int block = CellSide(scale, w, h);
  const Plane log_luma = LogOf(texture, -1);
  const std::vector<Plane> shares = CoarseShares(texture, BlockMeans(log_luma, block), block);
  // The cast: each channel's share of the luminance, as a plane across the
  // texture. A grey light leaves the shares as they are, so they are
  // measured before it goes.
  // A light's colour changes slowly (warm sun on one side, blue sky light
  // on the other); the texture's own colours vary at every scale and stay.
  // Each channel keeps its mean, so the texture's overall colour, which
  // cannot be told from the light's, stays too.
  Plane cast_plane[3];
  for (int c = 0; c < 3; ++c) {
    Plane plane = FitRobustPlane(shares[c]);
    // A texture's own colours drift a little across it too; a light's cast
    // swings further. Below kFaintCast the drift stays the texture's.
    const auto [lo, hi] = std::minmax_element(plane.values.begin(), plane.values.end());
    const float t = std::clamp((*hi - *lo - kFaintCast) / kFaintCast, 0.0f, 1.0f);
    for (float& v : plane.values) v *= t * t * (3 - 2 * t);
    cast_plane[c] = std::move(plane);
  }
  // What is left of the shares is the surface's own colour.
  std::vector<Plane> cues;
  for (int c = 0; c < 3; ++c) {
    Plane own = shares[c];
    for (std::size_t i = 0; i < own.values.size(); ++i) own.values[i] -= cast_plane[c].values[i];
    cues.push_back(std::move(own));
  }
  const Plane light = LightOf(log_luma, scale, cues);
  const double level = MeanOf(light);
  if (mode == LightMode::kKeepColour) {
    Divide(texture, light, level, nullptr);
    return;
  }
  Plane cast[3];
  for (int c = 0; c < 3; ++c) {
    cast[c] = Upsample(cast_plane[c], block, w, h);
    const auto m = static_cast<float>(MeanOf(cast[c]));
    for (float& v : cast[c].values) v -= m;
  }
  Divide(texture, light, level, cast);
}

}  // namespace texcut
