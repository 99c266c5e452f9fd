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

// One horizontal box pass over up to kRowGroup rows, from `src` into `dst`
// (either may be the other: each row is read into its line first).
void SlideRows(const float* const* src, float* const* dst, std::int32_t rows, std::int32_t w, std::int32_t radius,
               EdgeMode edges, float* lines) {
  const std::size_t stride = static_cast<std::size_t>(w) + 2 * radius + 1;
  const std::int32_t span = 2 * radius + 1;
  const double scale = 1.0 / span;
  double sums[kRowGroup] = {};
  for (std::int32_t j = 0; j < rows; ++j) {
    float* line = lines + j * stride;
    ExtendRow(src[j], w, radius, edges, line);
    for (std::int32_t i = 0; i < span; ++i) sums[j] += line[i];
  }
  if (rows == kRowGroup) {
    for (std::int32_t x = 0; x < w; ++x)
      for (std::int32_t j = 0; j < kRowGroup; ++j) {
        const float* line = lines + j * stride;
        dst[j][x] = static_cast<float>(sums[j] * scale);
        sums[j] += static_cast<double>(line[x + span]) - line[x];
      }
    return;
  }
  for (std::int32_t j = 0; j < rows; ++j) {
    const float* line = lines + j * stride;
    for (std::int32_t x = 0; x < w; ++x) {
      dst[j][x] = static_cast<float>(sums[j] * scale);
      sums[j] += static_cast<double>(line[x + span]) - line[x];
    }
  }
}

// The three horizontal box passes of `in` into `out`, row groups
// [begin, end): each group's rows stay in the cache from the first pass to
// the last.
void BoxRows(const MapPlane& in, MapPlane& out, std::int32_t radius, EdgeMode edges, std::int64_t begin,
             std::int64_t end) {
  const std::int32_t w = in.width;
  std::vector<float> lines((static_cast<std::size_t>(w) + 2 * radius + 1) * kRowGroup);
  for (std::int64_t group = begin; group < end; ++group) {
    const auto y0 = static_cast<std::int32_t>(group) * kRowGroup;
    const std::int32_t rows = std::min(kRowGroup, in.height - y0);
    const float* src[kRowGroup];
    float* dst[kRowGroup];
    for (std::int32_t j = 0; j < rows; ++j) {
      src[j] = in.row(y0 + j);
      dst[j] = out.row(y0 + j);
    }
    SlideRows(src, dst, rows, w, radius, edges, lines.data());
    for (int pass = 1; pass < 3; ++pass) SlideRows(dst, dst, rows, w, radius, edges, lines.data());
  }
}

// One vertical box pass over a strip of `n` columns of `h` rows, from `in`
// into `out` (rows `in_stride` and `out_stride` floats apart). Written for a
// constant `n` too, which the compiler turns into vector code.
template <std::int32_t kN>
void SlideColumns(const float* in, std::size_t in_stride, float* out, std::size_t out_stride, std::int32_t h,
                  std::int32_t n, std::int32_t radius, EdgeMode edges) {
  const std::int32_t count = kN > 0 ? kN : n;
  alignas(64) double sums[kColumnStrip] = {};
  for (std::int32_t i = -radius; i <= radius; ++i) {
    const float* src = in + EdgeIndex(i, h, edges) * in_stride;
    for (std::int32_t c = 0; c < count; ++c) sums[c] += src[c];
  }
  const double scale = 1.0 / (2 * radius + 1);
  for (std::int32_t y = 0; y < h; ++y) {
    float* __restrict dst = out + y * out_stride;
    const float* __restrict enter = in + EdgeIndex(static_cast<std::int64_t>(y) + radius + 1, h, edges) * in_stride;
    const float* __restrict leave = in + EdgeIndex(static_cast<std::int64_t>(y) - radius, h, edges) * in_stride;
    for (std::int32_t c = 0; c < count; ++c) {
      dst[c] = static_cast<float>(sums[c] * scale);
      sums[c] += static_cast<double>(enter[c]) - static_cast<double>(leave[c]);
    }
  }
}

template <std::int32_t kN>
void SlideStrip(const MapPlane& in, MapPlane& out, std::int32_t x0, std::int32_t n, std::int32_t radius,
                EdgeMode edges, float* a, float* b) {
  const std::size_t stride = in.width;
  const std::int32_t h = in.height;
  SlideColumns<kN>(in.values.data() + x0, stride, a, kColumnStrip, h, n, radius, edges);
  SlideColumns<kN>(a, kColumnStrip, b, kColumnStrip, h, n, radius, edges);
  SlideColumns<kN>(b, kColumnStrip, out.values.data() + x0, stride, h, n, radius, edges);
}

// The three vertical box passes, over the column strips [begin, end): the
// passes between the first and the last go through two strips of the
// cache's size instead of through the whole plane. `in` may be `out`.
void BoxColumns(const MapPlane& in, MapPlane& out, std::int32_t radius, EdgeMode edges, std::int64_t begin,
                std::int64_t end) {
  const std::int32_t w = in.width;
  std::vector<float> a(static_cast<std::size_t>(in.height) * kColumnStrip);
  std::vector<float> b(a.size());
  for (std::int64_t strip = begin; strip < end; ++strip) {
    const std::int32_t x0 = static_cast<std::int32_t>(strip) * kColumnStrip;
    const std::int32_t n = std::min(kColumnStrip, w - x0);
    if (n == kColumnStrip) SlideStrip<kColumnStrip>(in, out, x0, n, radius, edges, a.data(), b.data());
    else SlideStrip<0>(in, out, x0, n, radius, edges, a.data(), b.data());
  }
}

}  // namespace

MapPlane BlurPlane(const MapPlane& plane, std::int32_t radius, EdgeMode edges) {
  if (radius <= 0) return plane;
  MapPlane out(plane.width, plane.height);
  const std::int64_t strips = (plane.width + kColumnStrip - 1) / kColumnStrip;
  const std::int64_t groups = (plane.height + kRowGroup - 1) / kRowGroup;
  ParallelRange(groups, 2, [&](std::int64_t begin, std::int64_t end) {
    BoxRows(plane, out, radius, edges, begin, end);
  });
  // In place: a strip is read whole into the cache before its last pass
  // writes it back, and no other strip reads it.
  ParallelRange(strips, 2, [&](std::int64_t begin, std::int64_t end) {
    BoxColumns(out, out, radius, edges, begin, end);
  });
  return out;
}

}  // namespace texcut
