#include "finish/tile_seam.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/parallel.h"

namespace texcut {

namespace {

// Differences are judged on the square root of linear light, near enough
// to how they look, so a cut does not hide in the shadows only.
std::vector<float> Perceptual(const LinearTexture& texture, int channel) {
  const float* in = texture.plane(channel);
  std::vector<float> out(texture.pixels());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::sqrt(std::max(0.0f, in[i]));
  return out;
}

struct Looks {
  std::int32_t width;
  std::vector<float> channel[3];
  float Difference(std::int32_t a, std::int32_t b, std::int32_t y) const {
    const std::size_t row = static_cast<std::size_t>(y) * width;
    float sum = 0;
    for (const auto& c : channel) {
      const float d = c[row + a] - c[row + b];
      sum += d * d;
    }
    return sum;
  }
};

// The offsets a cut may take in an overlap [begin, end): one column of both
// layers stays on either side of it.
struct CutRange {
  std::int32_t begin;
  std::int32_t end;
};

// How well the strip at `source` fits both ends: the difference over both
// overlaps, every other row.
double StripCost(const Looks& looks, const WrapPlan& plan, std::int32_t source, CutRange first,
                 CutRange second) {
  double sum = 0;
  for (std::int32_t y = 0; y < plan.height; y += 2) {
    float line = 0;
    for (std::int32_t u = first.begin; u < first.end; ++u)
      line += looks.Difference(plan.width - plan.overlap + u, source + u, y);
    for (std::int32_t u = second.begin; u < second.end; ++u)
      line += looks.Difference(source + u, u - plan.patch_width + plan.overlap, y);
    sum += line;
  }
  return sum;
}

// The least-difference path from top to bottom through the overlap between
// layers `from` and `to`, moving at most a column a row (dynamic
// programming). The path's offset is the first pixel taken from `to`; the
// cost of a step is the difference of both layers at it and left of it.
// `start`: the offset the path must take on the first row, or -1 for any;
// with one given, the last row ends within a column of it.
std::vector<std::int32_t> Cut(const Looks& looks, const WrapPlan& plan, int from, int to, CutRange range,
                              std::int32_t start) {
  const std::int32_t n = range.end - range.begin;
  const std::int32_t h = plan.height;
  std::vector<float> cost(static_cast<std::size_t>(n) * h);
  std::vector<float> total(static_cast<std::size_t>(n) * h);
  auto error = [&](std::int32_t u, std::int32_t y) {
    return looks.Difference(plan.SourceColumn(from, u), plan.SourceColumn(to, u), y);
  };
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t u = range.begin + i;
      cost[static_cast<std::size_t>(y) * n + i] = error(u - 1, y) + error(u, y);
    }
  std::copy(cost.begin(), cost.begin() + n, total.begin());
  if (start >= 0)
    for (std::int32_t i = 0; i < n; ++i)
      if (i != start - range.begin) total[i] = std::numeric_limits<float>::infinity();
  // Where each row's best path came from above: -1, 0 or +1 column.
  std::vector<std::int8_t> from_above(static_cast<std::size_t>(n) * h, 0);
  for (std::int32_t y = 1; y < h; ++y) {
    const float* above = &total[static_cast<std::size_t>(y - 1) * n];
    float* here = &total[static_cast<std::size_t>(y) * n];
    std::int8_t* came = &from_above[static_cast<std::size_t>(y) * n];
    const float* own = &cost[static_cast<std::size_t>(y) * n];
    for (std::int32_t i = 0; i < n; ++i) {
      // Straight on when that is as good, else the lower offset: one path
      // whatever the order of equal sums.
      float best = above[i];
      std::int8_t step = 0;
      if (i > 0 && above[i - 1] < best) best = above[i - 1], step = -1;
      if (i + 1 < n && above[i + 1] < best) best = above[i + 1], step = 1;
      here[i] = own[i] + best;
      came[i] = step;
    }
  }
  std::vector<std::int32_t> path(h);
  const float* last = &total[static_cast<std::size_t>(h - 1) * n];
  std::int32_t lo = 0;
  std::int32_t hi = n;
  if (start >= 0) {
    lo = std::max(0, start - range.begin - 1);
    hi = std::min(n, start - range.begin + 2);
  }
  std::int32_t at = static_cast<std::int32_t>(std::min_element(last + lo, last + hi) - last);
  for (std::int32_t y = h - 1; y >= 0; --y) {
    path[y] = range.begin + at;
    at += from_above[static_cast<std::size_t>(y) * n + at];
  }
  return path;
}

}  // namespace

WrapPlan PlanWrap(const LinearTexture& texture, std::int32_t length, std::int32_t base_overlap, bool closed) {
  WrapPlan plan;
  plan.width = texture.width();
  plan.height = texture.height();
  plan.length = length;
  // Each cut keeps `base_overlap` columns to wander in; a circle shorter
  // than the texture folds its right end further over its left, so the
  // overlaps widen by as much.
  plan.overlap = base_overlap + std::max<std::int32_t>(0, plan.width - length);
  plan.patch_width = 2 * plan.overlap + length - plan.width;
  const std::int32_t half = plan.patch_width / 2;
  const CutRange first{1, std::min(plan.overlap, half)};
  const CutRange second{std::max(plan.patch_width - plan.overlap, half) + 1, plan.patch_width};

  Looks looks{plan.width, {Perceptual(texture, 0), Perceptual(texture, 1), Perceptual(texture, 2)}};
  // The strip comes from at least its own width away from the seam, so
  // that no feature shows twice side by side.
  std::int32_t lo = plan.overlap + plan.patch_width;
  std::int32_t hi = plan.width - plan.overlap - 2 * plan.patch_width;
  if (hi < lo) {
    lo = plan.overlap;
    hi = std::max(lo, plan.width - plan.overlap - plan.patch_width);
  }
  std::vector<double> cost(hi - lo + 1);
  ParallelRange(hi - lo + 1, 8, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i)
      cost[i] = StripCost(looks, plan, lo + static_cast<std::int32_t>(i), first, second);
  });
  plan.source = lo + static_cast<std::int32_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
  plan.enter = Cut(looks, plan, 0, 1, first, -1);
  plan.leave = Cut(looks, plan, 1, 2, second, -1);
  if (closed) {
    // Again from where the free path ends, so that it closes on itself.
    plan.enter = Cut(looks, plan, 0, 1, first, plan.enter.back());
    plan.leave = Cut(looks, plan, 1, 2, second, plan.leave.back());
  }
  return plan;
}

LinearTexture ComposeWrap(const LinearTexture& texture, const WrapPlan& plan) {
  LinearTexture out(plan.length, plan.height);
  ParallelRange(plan.height, 64, [&](std::int64_t begin, std::int64_t end) {
    for (std::int32_t y = static_cast<std::int32_t>(begin); y < end; ++y)
      for (int c = 0; c < 3; ++c) {
        const float* in = texture.row(c, y);
        float* row = out.row(c, y);
        // Away from the seam the circle column is the texture's own.
        const std::int32_t kept_end = plan.width - plan.overlap;
        std::copy(in + plan.overlap, in + kept_end, row + plan.overlap);
        for (std::int32_t u = 0; u < plan.patch_width; ++u)
          row[plan.CircleColumn(u)] = in[plan.SourceColumn(plan.Layer(u, y), u)];
      }
  });
  return out;
}

}  // namespace texcut
