/*
 * Darkens texels that lie below their surroundings. For each weight the height map is blurred at a
 * wider radius and the shortfall below that mean is added to one cavity plane, which a last pass
 * turns into occlusion in place. Scales run one after another, with the rows of each in parallel.
 */
#include "finish/occlusion_map.h"

#include <algorithm>
#include <cmath>

#include "base/parallel.h"
#include "finish/plane_blur.h"

namespace texcut {

namespace {

// Bounds the shift that makes the radius: the last index, 14, gives 2 << 14 = 32768 texels.
constexpr std::size_t kMaxScales = 15;

}  // namespace

std::optional<std::string> CheckOcclusionOptions(const OcclusionOptions& options) {
  if (options.weights.empty() || options.weights.size() > kMaxScales)
    return "occlusion weights: give 1 to " + std::to_string(kMaxScales) + " weights, one per scale";
  double total = 0;
  for (float w : options.weights) {
    if (!std::isfinite(w) || w < 0) return "occlusion weights: each must be a number of at least 0";
    total += w;
  }
  // Weights that are all 0 pass the loop, but ComputeOcclusion divides by their sum.
  if (!(total > 0)) return "occlusion weights: at least one must be above 0";
  if (!(options.strength >= 0) || !std::isfinite(options.strength))
    return "occlusion strength: must be a number of at least 0";
  return std::nullopt;
}

MapPlane ComputeOcclusion(const MapPlane& height, const OcclusionOptions& options) {
  const std::int32_t w = height.width, h = height.height;
  MapPlane cavity(w, h);
  float total = 0;
  for (float weight : options.weights) total += weight;
  for (std::size_t k = 0; k < options.weights.size(); ++k) {
    // The default weights sum to 3.5, so 1 becomes about 0.286; heights within 0..1 thus keep the
    // cavity within 0..1, however many scales there are.
    const float weight = options.weights[k] / total;
    if (weight == 0.0f) continue;
    const MapPlane around = BlurPlane(height, std::int32_t{2} << k, options.edges);
    ParallelRange(h, 16, [&](std::int64_t begin, std::int64_t end) {
      for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
        const float* __restrict mean = around.row(y);
        const float* __restrict here = height.row(y);
        float* __restrict out = cavity.row(y);
        const float k = weight;  // a copy the stores cannot alias, so the loop vectorises
        // A texel above the mean adds 0, so standing high at one scale does not cancel a hollow at
        // another.
        for (std::int32_t x = 0; x < w; ++x) out[x] += k * std::max(0.0f, mean[x] - here[x]);
      }
    });
  }
  ParallelRange(h, 16, [&](std::int64_t begin, std::int64_t end) {
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      float* row = cavity.row(y);
      const float strength = options.strength;
      // At strength 3 a cavity of 0.1 gives 0.7, and from about a third upwards the clamp holds 0.
      for (std::int32_t x = 0; x < w; ++x) row[x] = std::clamp(1.0f - strength * row[x], 0.0f, 1.0f);
    }
  });
  return cavity;
}

}  // namespace texcut
