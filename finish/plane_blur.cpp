#include "finish/plane_blur.h"

#include <algorithm>
#include <vector>

#include "base/parallel.h"

namespace texcut {

namespace {

// Columns one piece of the vertical pass keeps sums for: a few cache lines
// of each row, read in order.
constexpr std::int32_t kColumnStrip = 64;

// Rows one piece of the horizontal pass slides over together: their sums
// are independent, so the processor overlaps their additions instead of
// waiting on one row's chain of them.
constexpr std::int32_t kRowGroup = 8;

// The row with `radius` texels more on each side, as the edge mode reads
// them.
void ExtendRow(const float* src, std::int32_t w, std::int32_t radius, EdgeMode edges, float* line) {
  if (radius < w) {
    for (std::int32_t i = 0; i < radius; ++i) {
      line[i] = src[EdgeIndex(i - radius, w, edges)];
      line[radius + w + i] = src[EdgeIndex(w + i, w, edges)];
    }
    std::copy_n(src, w, line + radius);
    line[w + 2 * radius] = src[EdgeIndex(w + radius, w, edges)];
    return;
  }
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(w) + 2 * radius + 1; ++i)
    line[i] = src[EdgeIndex(i - radius, w, edges)];
}

// One horizontal box pass of `in` into `out`, row groups [begin, end).
void BoxRows(const MapPlane& in, MapPlane& out, std::int32_t radius, EdgeMode edges,
             std::int64_t begin, std::int64_t end) {
  const std::int32_t w = in.width;
  const std::size_t stride = static_cast<std::size_t>(w) + 2 * radius + 1;
  const std::int32_t span = 2 * radius + 1;
  const double scale = 1.0 / span;
  std::vector<float> lines(stride * kRowGroup);
  for (std::int64_t group = begin; group < end; ++group) {
    const auto y0 = static_cast<std::int32_t>(group) * kRowGroup;
    const std::int32_t rows = std::min(kRowGroup, in.height - y0);
    double sums[kRowGroup] = {};
    float* dst[kRowGroup];
    for (std::int32_t j = 0; j < rows; ++j) {
      float* line = lines.data() + j * stride;
      ExtendRow(in.row(y0 + j), w, radius, edges, line);
      for (std::int32_t i = 0; i < span; ++i) sums[j] += line[i];
      dst[j] = out.row(y0 + j);
    }
    if (rows == kRowGroup) {
      for (std::int32_t x = 0; x < w; ++x)
        for (std::int32_t j = 0; j < kRowGroup; ++j) {
          const float* line = lines.data() + j * stride;
          dst[j][x] = static_cast<float>(sums[j] * scale);
          sums[j] += static_cast<double>(line[x + span]) - line[x];
        }
      continue;
    }
    for (std::int32_t j = 0; j < rows; ++j) {
      const float* line = lines.data() + j * stride;
      for (std::int32_t x = 0; x < w; ++x) {
        dst[j][x] = static_cast<float>(sums[j] * scale);
        sums[j] += static_cast<double>(line[x + span]) - line[x];
      }
    }
  }
}

// One strip of `n` columns of the vertical pass: `sums` start as the
// column sums around row 0. Written for a constant `n` too, which the
// compiler turns into vector code.
template <std::int32_t kN>
void SlideColumns(const MapPlane& in, MapPlane& out, std::int32_t x0, std::int32_t n,
                  std::int32_t radius, EdgeMode edges, double* __restrict sums) {
  const std::int32_t count = kN > 0 ? kN : n;
  const double scale = 1.0 / (2 * radius + 1);
  const std::int32_t h = in.height;
  for (std::int32_t y = 0; y < h; ++y) {
    float* __restrict dst = out.row(y) + x0;
    const float* __restrict enter = in.row(EdgeIndex(static_cast<std::int64_t>(y) + radius + 1, h, edges)) + x0;
    const float* __restrict leave = in.row(EdgeIndex(static_cast<std::int64_t>(y) - radius, h, edges)) + x0;
    for (std::int32_t c = 0; c < count; ++c) {
      dst[c] = static_cast<float>(sums[c] * scale);
      sums[c] += static_cast<double>(enter[c]) - static_cast<double>(leave[c]);
    }
  }
}

// One vertical box pass, over the column strips [begin, end).
void BoxColumns(const MapPlane& in, MapPlane& out, std::int32_t radius, EdgeMode edges,
                std::int64_t begin, std::int64_t end) {
  const std::int32_t w = in.width, h = in.height;
  alignas(64) double sums[kColumnStrip];
  for (std::int64_t strip = begin; strip < end; ++strip) {
    const std::int32_t x0 = static_cast<std::int32_t>(strip) * kColumnStrip;
    const std::int32_t n = std::min(kColumnStrip, w - x0);
    std::fill(sums, sums + n, 0.0);
    for (std::int32_t i = -radius; i <= radius; ++i) {
      const float* src = in.row(EdgeIndex(i, h, edges)) + x0;
      for (std::int32_t c = 0; c < n; ++c) sums[c] += src[c];
    }
    if (n == kColumnStrip) SlideColumns<kColumnStrip>(in, out, x0, n, radius, edges, sums);
    else SlideColumns<0>(in, out, x0, n, radius, edges, sums);
  }
}

}  // namespace

MapPlane BlurPlane(const MapPlane& plane, std::int32_t radius, EdgeMode edges) {
  if (radius <= 0) return plane;
  MapPlane a = plane;
  MapPlane b(plane.width, plane.height);
  const std::int64_t strips = (plane.width + kColumnStrip - 1) / kColumnStrip;
  const std::int64_t groups = (plane.height + kRowGroup - 1) / kRowGroup;
  for (int pass = 0; pass < 3; ++pass) {
    ParallelRange(groups, 2, [&](std::int64_t begin, std::int64_t end) {
      BoxRows(a, b, radius, edges, begin, end);
    });
    ParallelRange(strips, 2, [&](std::int64_t begin, std::int64_t end) {
      BoxColumns(b, a, radius, edges, begin, end);
    });
  }
  return a;
}

}  // namespace texcut
