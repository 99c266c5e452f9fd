/*
 * Turns a texture's brightness into a relief centred on 0.5. The path runs from
 * PerceptualLuminance through ReliefFromLuminance, which sums weighted bands of detail and scales
 * them by their own spread, to ClampHeight, which cuts the result to 0..1. Both entry forms, from
 * a texture or from a ready luminance, share that path, and the relief can be taken before the
 * clamp. The options are not checked along the way, so CheckHeightOptions has to come first.
 */
#include "finish/height_map.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "base/parallel.h"
#include "finish/plane_blur.h"

namespace texcut {

namespace {

// More bands than this reach past any texture's size (2^15 texels).
constexpr std::size_t kMaxBands = 16;

}  // namespace

std::optional<std::string> CheckHeightOptions(const HeightOptions& options) {
  if (options.weights.empty() || options.weights.size() > kMaxBands)
    return "height weights: give 1 to " + std::to_string(kMaxBands) + " weights, one per scale";
  for (float w : options.weights)
    if (!std::isfinite(w)) return "height weights: each must be a number";
  // Written as a negated comparison so that NaN is refused along with zero and negative numbers;
  // infinity needs the second test.
  if (!(options.strength > 0) || !std::isfinite(options.strength))
    return "height strength: must be a number above 0";
  return std::nullopt;
}

MapPlane PerceptualLuminance(const LinearTexture& texture) {
  MapPlane out(texture.width(), texture.height());
  ParallelRange(texture.height(), 16, [&](std::int64_t begin, std::int64_t end) {
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      const float* r = texture.row(0, y);
      const float* g = texture.row(1, y);
      const float* b = texture.row(2, y);
      float* l = out.row(y);
      for (std::int32_t x = 0; x < texture.width(); ++x) {
        const float lum = 0.2126f * r[x] + 0.7152f * g[x] + 0.0722f * b[x];
        // A negative sum would keep its sign through the cube root, so it is taken as black.
        l[x] = std::cbrt(std::max(lum, 0.0f));
      }
    }
  });
  return out;
}

MapPlane ReliefFromLuminance(const MapPlane& luminance, const HeightOptions& options) {
  const std::int32_t w = luminance.width, h = luminance.height;
  // raw = sum over bands of weight * (finer - coarser), gathered as each
  // blur's coefficient: blur k gets weight[k] - weight[k-1].
  MapPlane raw(w, h);
  const std::size_t bands = options.weights.size();
  for (std::size_t k = 0; k <= bands; ++k) {
    // The default weights 0.25, 0.5, 1, 1, 1, 0.5 give the coefficients 0.25, 0.25, 0.5, 0, 0,
    // -0.5, -0.5. They add up to 0 for any weights, as each weight is added once and subtracted
    // once, so an even brightness raises nothing.
    const float coefficient = (k < bands ? options.weights[k] : 0.0f) -
                              (k > 0 ? options.weights[k - 1] : 0.0f);
    // Equal neighbouring weights cancel the blur between them, which saves its cost: with the
    // defaults, those of radius 4 and 8 are never made.
    if (coefficient == 0.0f) continue;
    // The finest term is the luminance itself, read where it is.
    const MapPlane blurred = k == 0 ? MapPlane() : BlurPlane(luminance, std::int32_t{1} << (k - 1), options.edges);
    // A reference, so that the luminance is not copied for the finest term.
    const MapPlane& term = k == 0 ? luminance : blurred;
    ParallelRange(h, 16, [&](std::int64_t begin, std::int64_t end) {
      for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
        const float* __restrict in = term.row(y);
        float* __restrict out = raw.row(y);
        const float k = coefficient;  // a copy the stores cannot alias
        for (std::int32_t x = 0; x < w; ++x) out[x] += k * in[x];
      }
    });
  }
  // Mean and spread, row by row and then rows in order: the same sums for
  // any split.
  std::vector<double> row_sum(h), row_square(h);
  ParallelRange(h, 16, [&](std::int64_t begin, std::int64_t end) {
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      double s = 0, s2 = 0;
      for (float v : std::span<const float>(raw.row(y), w)) { s += v; s2 += double{v} * v; }
      row_sum[y] = s;
      row_square[y] = s2;
    }
  });
  double sum = 0, square = 0;
  for (std::int32_t y = 0; y < h; ++y) { sum += row_sum[y]; square += row_square[y]; }
  const double n = static_cast<double>(raw.pixels());
  const double mean = sum / n;
  // Rounding can leave the variance of a flat plane just below 0, and its square root would be
  // NaN. The gain then maps three spreads to half the strength: with a spread of 0.05 and a
  // strength of 1 it is 3.33, so 0.15 above the mean lands on 1.
  const double spread = std::sqrt(std::max(0.0, square / n - mean * mean));
  // A flat texture has no height to show: it stays at the middle.
  const float gain = spread > 1e-12 ? static_cast<float>(options.strength / (6.0 * spread)) : 0.0f;
  const auto offset = static_cast<float>(mean);
  // The scaling needs the mean and spread of the whole plane, so it cannot be folded into the loop
  // that gathers them.
  ParallelRange(h, 16, [&](std::int64_t begin, std::int64_t end) {
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      float* row = raw.row(y);
      for (std::int32_t x = 0; x < w; ++x)
        row[x] = 0.5f + gain * (row[x] - offset);
    }
  });
  return raw;
}

MapPlane ClampHeight(MapPlane relief) {
  ParallelRange(relief.height, 16, [&](std::int64_t begin, std::int64_t end) {
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      float* row = relief.row(y);
      for (std::int32_t x = 0; x < relief.width; ++x) row[x] = std::clamp(row[x], 0.0f, 1.0f);
    }
  });
  return relief;
}

MapPlane HeightFromLuminance(const MapPlane& luminance, const HeightOptions& options) {
  return ClampHeight(ReliefFromLuminance(luminance, options));
}

MapPlane ComputeRelief(const LinearTexture& texture, const HeightOptions& options) {
  return ReliefFromLuminance(PerceptualLuminance(texture), options);
}

// A caller that needs both the relief and the height can call ComputeRelief once and clamp its
// result, instead of paying for the blurs twice.
MapPlane ComputeHeight(const LinearTexture& texture, const HeightOptions& options) {
  return ClampHeight(ComputeRelief(texture, options));
}

}  // namespace texcut
