/*
 * Smooths one plane along the edges of another by fitting, in each window, a line from guide to
 * input. WindowsOf prepares what depends on the guide alone, Pass fits the lines and applies them,
 * and the longer GuidedFilter feeds each pass's output into the next while reusing the same guide
 * windows. Those windows hold for one guide and one radius, so both must stay the same across the
 * passes.
 */
#include "finish/guided_filter.h"

#include "base/parallel.h"
#include "finish/box_filter.h"

namespace texcut {

namespace {

// out = f(a, b) pixel by pixel, over every core.
template <typename F>
Plane Combine(const Plane& a, const Plane& b, F f) {
  Plane out(a.width, a.height);
  ParallelRange(a.height, 16, [&](std::int64_t begin, std::int64_t end) {
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      const float* pa = a.row(y);
      const float* pb = b.row(y);
      float* po = out.row(y);
      for (std::int32_t x = 0; x < a.width; ++x) po[x] = f(pa[x], pb[x]);
    }
  });
  return out;
}

// What every pass with one guide shares: its window means and variances.
struct GuideWindows {
  Plane mean;
  Plane variance;
};

GuideWindows WindowsOf(const Plane& guide, int radius) {
  // The variance plane first holds the mean of the squares; the loop below takes the squared mean
  // off it.
  GuideWindows g{BoxMean(guide, radius), BoxMean(Combine(guide, guide, [](float i, float) { return i * i; }), radius)};
  ParallelRange(guide.height, 16, [&](std::int64_t begin, std::int64_t end) {
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      const float* m = g.mean.row(y);
      float* v = g.variance.row(y);
      for (std::int32_t x = 0; x < guide.width; ++x) v[x] -= m[x] * m[x];
    }
  });
  return g;
}

Plane Pass(const Plane& guide, const GuideWindows& g, const Plane& input, int radius, float epsilon) {
  const Plane mean_p = BoxMean(input, radius);
  const Plane mean_ip = BoxMean(Combine(guide, input, [](float i, float p) { return i * p; }), radius);
  // a = cov(I, p) / (var(I) + eps), b = mean(p) - a mean(I), per window.
  Plane a(guide.width, guide.height), b(guide.width, guide.height);
  ParallelRange(guide.height, 16, [&](std::int64_t begin, std::int64_t end) {
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      for (std::int32_t x = 0; x < guide.width; ++x) {
        const float mi = g.mean.at(x, y), mp = mean_p.at(x, y);
        const float cov = mean_ip.at(x, y) - mi * mp;
        // Epsilon decides how much of an edge is followed. For a window half on each side of a 0.5
        // step shared by guide and input, variance and covariance are both 0.0625: an epsilon of
        // 0.01 gives a slope of 0.86, one of 0.002 gives 0.97. In a flat window the covariance is
        // about 0, so the slope vanishes and the output is the input's mean.
        const float ax = cov / (g.variance.at(x, y) + epsilon);
        a.at(x, y) = ax;
        b.at(x, y) = mp - ax * mi;
      }
    }
  });
  // A pixel lies in many windows, each with its own line; averaging the lines keeps the output
  // from jumping between windows.
  const Plane mean_a = BoxMean(a, radius);
  const Plane mean_b = BoxMean(b, radius);
  Plane out(guide.width, guide.height);
  ParallelRange(guide.height, 16, [&](std::int64_t begin, std::int64_t end) {
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      for (std::int32_t x = 0; x < guide.width; ++x) {
        // The guide enters here unsmoothed, which is what brings its sharp edges into the output.
        out.at(x, y) = mean_a.at(x, y) * guide.at(x, y) + mean_b.at(x, y);
      }
    }
  });
  return out;
}

}  // namespace

Plane GuidedFilter(const Plane& guide, const Plane& input, int radius, float epsilon) {
  return Pass(guide, WindowsOf(guide, radius), input, radius, epsilon);
}

Plane GuidedFilter(const Plane& guide, const Plane& input, int radius, float epsilon, int passes,
                   float refine_epsilon) {
  const GuideWindows g = WindowsOf(guide, radius);
  Plane out = Pass(guide, g, input, radius, epsilon);
  // With no further passes the first result is returned as it is.
  for (int pass = 0; pass < passes; ++pass) out = Pass(guide, g, out, radius, refine_epsilon);
  return out;
}

}  // namespace texcut
