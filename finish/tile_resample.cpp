/*
 * Resizes a repeating texture one axis at a time with a wrapped Lanczos filter. The source columns
 * and weights of each output column are worked out once, then applied to every row in parallel.
 * Height goes through the same row filter between two transpositions.
 */
#include "finish/tile_resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "base/parallel.h"

namespace texcut {

namespace {

constexpr double kLobes = 3;

double Lanczos(double x) {
  x = std::abs(x);
  // The formula below would be 0 / 0 at the centre, where its limit is 1.
  if (x < 1e-9) return 1;
  if (x >= kLobes) return 0;
  const double px = std::numbers::pi * x;
  return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// The taps of one output column: source columns (wrapped) and weights
// summing to one.
struct Taps {
  std::vector<std::int32_t> column;
  std::vector<float> weight;
};

}  // namespace

LinearTexture Transposed(const LinearTexture& texture) {
  const std::int32_t w = texture.width();
  const std::int32_t h = texture.height();
  LinearTexture out(h, w);
  constexpr std::int32_t kBlock = 32;
  // Work is split by source columns, which are output rows, so no two ranges write the same row;
  // small square blocks keep both reads and writes local.
  ParallelRange((w + kBlock - 1) / kBlock, 2, [&](std::int64_t begin, std::int64_t end) {
    for (int c = 0; c < 3; ++c)
      for (std::int32_t bx = static_cast<std::int32_t>(begin) * kBlock; bx < std::min<std::int64_t>(end * kBlock, w);
           bx += kBlock)
        for (std::int32_t by = 0; by < h; by += kBlock)
          for (std::int32_t x = bx; x < std::min(bx + kBlock, w); ++x) {
            float* row = out.row(c, x);
            for (std::int32_t y = by; y < std::min(by + kBlock, h); ++y) row[y] = texture.at(c, x, y);
          }
  });
  return out;
}

LinearTexture ResampleRowsPeriodic(const LinearTexture& texture, std::int32_t width) {
  const std::int32_t from = texture.width();
  const double step = static_cast<double>(from) / width;
  // Shrinking 1024 columns to 512 gives step 2, stretch 2 and reach 6, so 12 source columns are
  // weighed; enlarging keeps stretch 1 and reach 3.
  const double stretch = std::max(1.0, step);
  const std::int32_t reach = static_cast<std::int32_t>(std::ceil(kLobes * stretch));
  std::vector<Taps> taps(width);
  for (std::int32_t x = 0; x < width; ++x) {
    // Lines up pixel centres, not left edges: from 4 columns to 8, output 0 sits at source -0.25.
    const double centre = (x + 0.5) * step - 0.5;
    const std::int32_t base = static_cast<std::int32_t>(std::floor(centre));
    double sum = 0;
    std::vector<double> weights;
    for (std::int32_t i = base - reach + 1; i <= base + reach; ++i) {
      const double w = Lanczos((i - centre) / stretch);
      if (w == 0) continue;
      // `%` keeps the sign in C++, hence the second step: with 4 columns, -1 becomes 3. In a
      // narrow texture a column may appear several times, and its weights add up.
      taps[x].column.push_back(((i % from) + from) % from);
      weights.push_back(w);
      sum += w;
    }
    // Dividing by the sum keeps a flat area at its own level.
    for (double w : weights) taps[x].weight.push_back(static_cast<float>(w / sum));
  }
  LinearTexture out(width, texture.height());
  ParallelRange(texture.height(), 16, [&](std::int64_t begin, std::int64_t end) {
    for (std::int32_t y = static_cast<std::int32_t>(begin); y < end; ++y)
      for (int c = 0; c < 3; ++c) {
        const float* in = texture.row(c, y);
        float* row = out.row(c, y);
        for (std::int32_t x = 0; x < width; ++x) {
          const Taps& t = taps[x];
          float v = 0;
          for (std::size_t k = 0; k < t.column.size(); ++k) v += t.weight[k] * in[t.column[k]];
          row[x] = v;
        }
      }
  });
  return out;
}

LinearTexture ResampleTile(const LinearTexture& texture, std::int32_t width, std::int32_t height) {
  const LinearTexture across =
      width == texture.width() ? texture : ResampleRowsPeriodic(texture, width);
  if (height == texture.height()) return across;
  return Transposed(ResampleRowsPeriodic(Transposed(across), height));
}

}  // namespace texcut
