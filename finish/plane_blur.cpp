#include "finish/plane_blur.h"

#include <algorithm>
#include <vector>

#include "base/parallel.h"

namespace texcut {

namespace {

// Columns one piece of the vertical pass keeps sums for: a few cache lines
// of each row, read in order.
constexpr std::int32_t kColumnStrip = 64;

// One horizontal box pass of `in` into `out`, rows [begin, end).
void BoxRows(const MapPlane& in, MapPlane& out, std::int32_t radius, EdgeMode edges,
             std::int64_t begin, std::int64_t end) {
  const std::int32_t w = in.width;
  const double scale = 1.0 / (2 * radius + 1);
  std::vector<float> line(static_cast<std::size_t>(w) + 2 * radius + 1);
  for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
    const float* src = in.row(y);
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(line.size()); ++i)
      line[i] = src[EdgeIndex(i - radius, w, edges)];
    double sum = 0;
    for (std::int32_t i = 0; i < 2 * radius + 1; ++i) sum += line[i];
    float* dst = out.row(y);
    for (std::int32_t x = 0; x < w; ++x) {
      dst[x] = static_cast<float>(sum * scale);
      sum += static_cast<double>(line[x + 2 * radius + 1]) - line[x];
    }
  }
}

// One vertical box pass, over the column strips [begin, end).
void BoxColumns(const MapPlane& in, MapPlane& out, std::int32_t radius, EdgeMode edges,
                std::int64_t begin, std::int64_t end) {
  const std::int32_t w = in.width, h = in.height;
  const double scale = 1.0 / (2 * radius + 1);
  double sums[kColumnStrip];
  for (std::int64_t strip = begin; strip < end; ++strip) {
    const std::int32_t x0 = static_cast<std::int32_t>(strip) * kColumnStrip;
    const std::int32_t n = std::min(kColumnStrip, w - x0);
    std::fill(sums, sums + n, 0.0);
    for (std::int32_t i = -radius; i <= radius; ++i) {
      const float* src = in.row(EdgeIndex(i, h, edges)) + x0;
      for (std::int32_t c = 0; c < n; ++c) sums[c] += src[c];
    }
    for (std::int32_t y = 0; y < h; ++y) {
      float* dst = out.row(y) + x0;
      for (std::int32_t c = 0; c < n; ++c) dst[c] = static_cast<float>(sums[c] * scale);
      const float* enter = in.row(EdgeIndex(static_cast<std::int64_t>(y) + radius + 1, h, edges)) + x0;
      const float* leave = in.row(EdgeIndex(static_cast<std::int64_t>(y) - radius, h, edges)) + x0;
      for (std::int32_t c = 0; c < n; ++c)
        sums[c] += static_cast<double>(enter[c]) - static_cast<double>(leave[c]);
    }
  }
}

}  // namespace

MapPlane BlurPlane(const MapPlane& plane, std::int32_t radius, EdgeMode edges) {
  if (radius <= 0) return plane;
  MapPlane a = plane;
  MapPlane b(plane.width, plane.height);
  const std::int64_t strips = (plane.width + kColumnStrip - 1) / kColumnStrip;
  for (int pass = 0; pass < 3; ++pass) {
    ParallelRange(plane.height, 16, [&](std::int64_t begin, std::int64_t end) {
      BoxRows(a, b, radius, edges, begin, end);
    });
    ParallelRange(strips, 2, [&](std::int64_t begin, std::int64_t end) {
      BoxColumns(b, a, radius, edges, begin, end);
    });
  }
  return a;
}

}  // namespace texcut
