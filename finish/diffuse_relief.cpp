#include "finish/diffuse_relief.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/parallel.h"

namespace texcut {

namespace {

// Rows counted together for the level of the brightest texels, in a fixed
// order whatever the thread count.
constexpr std::int32_t kBlockRows = 32;

// Steps of the luminance's histogram between 0 and its brightest texel.
constexpr int kLevels = 4096;

// The share of the texels at or above the open sky's level.
constexpr double kOpenShare = 0.1;

}  // namespace

float OpenSkyLevel(const MapPlane& luminance) {
  const std::int32_t w = luminance.width, h = luminance.height;
  const std::int32_t blocks = (h + kBlockRows - 1) / kBlockRows;
  std::vector<float> block_top(blocks, 0.0f);
  ParallelRange(blocks, 2, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t b = begin; b < end; ++b) {
      const auto y_end = static_cast<std::int32_t>(std::min<std::int64_t>(h, (b + 1) * kBlockRows));
      float top = 0.0f;
      for (auto y = static_cast<std::int32_t>(b * kBlockRows); y < y_end; ++y)
        for (std::int32_t x = 0; x < w; ++x) top = std::max(top, luminance.row(y)[x]);
      block_top[b] = top;
    }
  });
  const float top = *std::max_element(block_top.begin(), block_top.end());
  if (!(top > 0.0f) || !std::isfinite(top)) return top;
  // Counts by level, each block of rows apart, then added in order.
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(blocks) * kLevels, 0);
  const float to_level = kLevels / top;
  ParallelRange(blocks, 2, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t b = begin; b < end; ++b) {
      std::uint32_t* mine = counts.data() + b * kLevels;
      const auto y_end = static_cast<std::int32_t>(std::min<std::int64_t>(h, (b + 1) * kBlockRows));
      for (auto y = static_cast<std::int32_t>(b * kBlockRows); y < y_end; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
          // Counted as its level, what is not a number as black.
          const float v = std::clamp(luminance.row(y)[x] * to_level, 0.0f, kLevels - 1.0f);
          ++mine[v >= 0.0f ? static_cast<int>(v) : 0];
        }
    }
  });
  std::vector<std::uint64_t> total(kLevels, 0);
  for (std::int32_t b = 0; b < blocks; ++b)
    for (int i = 0; i < kLevels; ++i) total[i] += counts[static_cast<std::size_t>(b) * kLevels + i];
  const auto wanted = static_cast<std::uint64_t>(std::ceil(kOpenShare * static_cast<double>(luminance.pixels())));
  std::uint64_t above = 0;
  for (int i = kLevels - 1; i >= 0; --i) {
    above += total[i];
    if (above >= wanted) return static_cast<float>(i) / to_level;
  }
  return 0.0f;
}

MapPlane TiltCompensatedLuminance(const MapPlane& luminance, const MapPlane& relief, float strength, float ceiling,
                                  EdgeMode edges) {
  if (strength == 0.0f) return luminance;
  const std::int32_t w = luminance.width, h = luminance.height;
  MapPlane out(w, h);
  const float gain = strength / 2.0f;  // central differences span two texels
  std::vector<std::int32_t> left(w), right(w);
  for (std::int32_t x = 0; x < w; ++x) {
    left[x] = EdgeIndex(x - 1, w, edges);
    right[x] = EdgeIndex(x + 1, w, edges);
  }
  ParallelRange(h, 16, [&](std::int64_t begin, std::int64_t end) {
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      const float* up = relief.row(EdgeIndex(y - 1, h, edges));
      const float* mid = relief.row(y);
      const float* down = relief.row(EdgeIndex(y + 1, h, edges));
      const float* in = luminance.row(y);
      float* o = out.row(y);
      for (std::int32_t x = 0; x < w; ++x) {
        const float sx = gain * (mid[right[x]] - mid[left[x]]), sy = gain * (down[x] - up[x]);
        // The sky a texel of this tilt sees, 0.5 (on edge) to 1 (flat).
        const float sky = 0.5f + 0.5f / std::sqrt(1.0f + sx * sx + sy * sy);
        // Its inverse cube root, by Newton's steps from the line through
        // the ends of 0.5..1 (the third leaves it exact to a float).
        float c = 1.5198421f - 0.5198421f * sky;
        for (int step = 0; step < 3; ++step) c *= (4.0f - sky * c * c * c) * (1.0f / 3.0f);
        o[x] = std::max(in[x], std::min(in[x] * c, ceiling));
      }
    }
  });
  return out;
}

MapPlane ComputeDiffuseRelief(const LinearTexture& texture, const HeightOptions& options) {
  const MapPlane luminance = PerceptualLuminance(texture);
  const MapPlane first = ReliefFromLuminance(luminance, options);
  return ReliefFromLuminance(
      TiltCompensatedLuminance(luminance, first, kTiltStrength, OpenSkyLevel(luminance), options.edges), options);
}

}  // namespace texcut
