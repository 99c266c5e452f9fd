#include "finish/box_filter.h"

#include <algorithm>
#include <vector>

#include "base/parallel.h"

namespace texcut {

namespace {

// Columns handled together by the vertical pass: one cache line of
// running sums and many rows' worth of reads in flight.
constexpr std::int32_t kStrip = 64;

}  // namespace

Plane BoxMean(const Plane& in, int radius) {
  const std::int32_t w = in.width, h = in.height;
  Plane across(w, h);
  // Along each row through prefix sums in double: exact enough that no
  // drift builds up over a long row.
  ParallelRange(h, 8, [&](std::int64_t begin, std::int64_t end) {
    std::vector<double> prefix(static_cast<std::size_t>(w) + 1);
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      const float* src = in.row(y);
      prefix[0] = 0;
      for (std::int32_t x = 0; x < w; ++x) prefix[x + 1] = prefix[x] + src[x];
      float* dst = across.row(y);
      for (std::int32_t x = 0; x < w; ++x) {
        const std::int32_t lo = std::max(0, x - radius), hi = std::min(w, x + radius + 1);
        dst[x] = static_cast<float>((prefix[hi] - prefix[lo]) / (hi - lo));
      }
    }
  });
  Plane out(w, h);
  // Down each strip of columns with running sums: each column's sum is
  // made in the same order whatever the split.
  const std::int32_t strips = (w + kStrip - 1) / kStrip;
  ParallelRange(strips, 2, [&](std::int64_t begin, std::int64_t end) {
    std::vector<double> sum(kStrip);
    for (auto s = static_cast<std::int32_t>(begin); s < end; ++s) {
      const std::int32_t x0 = s * kStrip, n = std::min(kStrip, w - x0);
      std::fill(sum.begin(), sum.end(), 0.0);
      for (std::int32_t y = 0; y < std::min(h, radius); ++y) {
        const float* src = across.row(y) + x0;
        for (std::int32_t i = 0; i < n; ++i) sum[i] += src[i];
      }
      for (std::int32_t y = 0; y < h; ++y) {
        if (y + radius < h) {
          const float* add = across.row(y + radius) + x0;
          for (std::int32_t i = 0; i < n; ++i) sum[i] += add[i];
        }
        if (y - radius - 1 >= 0) {
          const float* drop = across.row(y - radius - 1) + x0;
          for (std::int32_t i = 0; i < n; ++i) sum[i] -= drop[i];
        }
        const std::int32_t count = std::min(h, y + radius + 1) - std::max(0, y - radius);
        float* dst = out.row(y) + x0;
        for (std::int32_t i = 0; i < n; ++i) dst[i] = static_cast<float>(sum[i] / count);
      }
    }
  });
  return out;
}

}  // namespace texcut
