#include "finish/diffuse_relief.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/parallel.h"
#include "finish/relief_slopes.h"

namespace texcut {

namespace {

// The first reading needs only where the relief slopes, which the finest
// bands carry: what is coarser adds little slope, and its blurs cost as much
// as the fine ones.
constexpr std::size_t kSlopeBands = 4;

// Rows summed together for the tilt scale, in a fixed order whatever the
// thread count.
constexpr std::int32_t kBlockRows = 32;

// Texels by the square root of their slope (relief units per texel, up to
// 1): fine steps where slopes are small and common.
constexpr int kSlopeBins = 1024;

// The sky a texel of squared slope `slope2` sees, 0.5 (on edge) to 1 (flat).
inline float SkySeen(float slope2) { return 0.5f + 0.5f / std::sqrt(1.0f + slope2); }

struct SlopeBin {
  double texels = 0;
  double log_luminance = 0;  // summed over the texels
  double slope2 = 0;         // summed squared slope
};

}  // namespace

MapPlane TiltCompensatedLuminance(const MapPlane& luminance, const MapPlane& relief, float scale, EdgeMode edges) {
  if (scale == 0.0f) return luminance;
  const std::int32_t w = luminance.width, h = luminance.height;
  MapPlane out(w, h);
  const float gain = scale / 8.0f;  // the Sobel sums are 8 times the slope
  const ReliefSlopes slopes(relief, edges);
  ParallelRange(h, 16, [&](std::int64_t begin, std::int64_t end) {
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      const ReliefSlopes::Rows rows = slopes.RowsAround(y);
      const float* in = luminance.row(y);
      float* o = out.row(y);
      for (std::int32_t x = 0; x < w; ++x) {
        const float sx = gain * slopes.Across(rows, x), sy = gain * slopes.Down(rows, x);
        const float sky = SkySeen(sx * sx + sy * sy);
        // Its inverse cube root, by Newton's steps from the line through
        // the ends of 0.5..1 (the third leaves it exact to a float).
        float c = 1.5198421f - 0.5198421f * sky;
        for (int step = 0; step < 3; ++step) c *= (4.0f - sky * c * c * c) * (1.0f / 3.0f);
        o[x] = in[x] * c;
      }
    }
  });
  return out;
}

float TiltScale(const MapPlane& luminance, const MapPlane& relief, EdgeMode edges) {
  const std::int32_t w = luminance.width, h = luminance.height;
  const std::int32_t blocks = (h + kBlockRows - 1) / kBlockRows;
  // The texels binned by slope, each block of rows apart: the variance for
  // a scale then needs only the bins, as the compensation depends on the
  // slope alone.
  std::vector<SlopeBin> bins(static_cast<std::size_t>(blocks) * kSlopeBins);
  const ReliefSlopes slopes(relief, edges);
  ParallelRange(blocks, 2, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t b = begin; b < end; ++b) {
      SlopeBin* mine = bins.data() + b * kSlopeBins;
      const auto y_end = static_cast<std::int32_t>(std::min<std::int64_t>(h, (b + 1) * kBlockRows));
      for (auto y = static_cast<std::int32_t>(b * kBlockRows); y < y_end; ++y) {
        const ReliefSlopes::Rows rows = slopes.RowsAround(y);
        const float* l = luminance.row(y);
        for (std::int32_t x = 0; x < w; ++x) {
          if (!(l[x] > 0.0f)) continue;  // black says nothing of the sky
          const float sx = slopes.Across(rows, x) / 8.0f, sy = slopes.Down(rows, x) / 8.0f;
          const float slope2 = sx * sx + sy * sy;
          const int bin = std::min(kSlopeBins - 1, static_cast<int>(std::sqrt(std::sqrt(slope2)) * kSlopeBins));
          SlopeBin& into = mine[bin];
          into.texels += 1;
          into.log_luminance += std::log(l[x]);
          into.slope2 += slope2;
        }
      }
    }
  });
  std::vector<SlopeBin> total(kSlopeBins);
  for (std::int32_t b = 0; b < blocks; ++b)
    for (int i = 0; i < kSlopeBins; ++i) {
      const SlopeBin& from = bins[static_cast<std::size_t>(b) * kSlopeBins + i];
      total[i].texels += from.texels;
      total[i].log_luminance += from.log_luminance;
      total[i].slope2 += from.slope2;
    }
  double texels = 0, log_sum = 0;
  for (const SlopeBin& bin : total) { texels += bin.texels; log_sum += bin.log_luminance; }
  if (texels == 0) return 0.0f;
  // Var(u + f) less Var(u), with u the log-luminance and f the log of the
  // compensation, -1/3 log(sky), taken at each bin's mean squared slope.
  auto variance_change = [&](double scale) {
    double f_sum = 0, f2_sum = 0, uf_sum = 0;
    for (const SlopeBin& bin : total) {
      if (bin.texels == 0) continue;
      const double f = -std::log(SkySeen(static_cast<float>(scale * scale * bin.slope2 / bin.texels))) / 3.0;
      f_sum += bin.texels * f;
      f2_sum += bin.texels * f * f;
      uf_sum += f * bin.log_luminance;
    }
    return (f2_sum + 2 * uf_sum) / texels - (2 * log_sum * f_sum + f_sum * f_sum) / (texels * texels);
  };
  float best_scale = 0.0f;
  double best = 0.0;  // the change at scale 0
  for (int step = 1; step <= static_cast<int>(kMaxTiltScale * 4); ++step) {
    const double change = variance_change(step / 4.0);
    if (change < best) { best = change; best_scale = step / 4.0f; }
  }
  return best_scale;
}

MapPlane ComputeDiffuseRelief(const LinearTexture& texture, const HeightOptions& options) {
  const MapPlane luminance = PerceptualLuminance(texture);
  HeightOptions fine = options;
  if (fine.weights.size() > kSlopeBands) fine.weights.resize(kSlopeBands);
  const MapPlane first = ReliefFromLuminance(luminance, fine);
  const float scale = TiltScale(luminance, first, options.edges);
  if (scale == 0.0f) return ReliefFromLuminance(luminance, options);
  return ReliefFromLuminance(TiltCompensatedLuminance(luminance, first, scale, options.edges), options);
}

}  // namespace texcut
