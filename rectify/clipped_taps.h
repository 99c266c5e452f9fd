#pragma once

// BoundedOrientedPixel (clipped_footprint.h) for any kernel of the plain
// tap code's form (plain_taps.h).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "rectify/clamped.h"
#include "rectify/clipped_footprint.h"
#include "rectify/footprint.h"
#include "rectify/plain_taps.h"
#include "rectify/row_taps.h"

namespace texcut {

namespace clipped_taps {

// The integral of the kernel over its support, by Simpson's rule on the
// same polynomial the taps evaluate.
template <class Kernel>
double KernelIntegral() {
  constexpr int kSteps = 6000;
  constexpr double kFrom = -Kernel::kLobes, kStep = 2.0 * Kernel::kLobes / kSteps;
  double sum = 0;
  for (int i = 0; i <= kSteps; ++i) {
    const double w = i == 0 || i == kSteps ? 1 : (i % 2 != 0 ? 4 : 2);
    sum += w * Kernel::Weight(static_cast<float>(kFrom + i * kStep));
  }
  return sum * kStep / 3;
}

// Whether a clamping kernel's window reaches past the source's edge, where
// the pixels are black: one of its corners, q +- w0 f0 +- w1 f1 with f the
// columns of a's inverse, lies outside. (The window of a footprint this
// large holds hundreds of pixels; its corners stand for them.)
inline bool WindowLeavesSource(const Footprint& fp, const NearRange& range, std::int32_t width,
                               std::int32_t height) {
  const double det = fp.a.a * fp.a.d - fp.a.b * fp.a.c;
  const double f0x = fp.a.d / det * range.w0(), f0y = -fp.a.c / det * range.w0();
  const double f1x = -fp.a.b / det * range.w1(), f1y = fp.a.a / det * range.w1();
  for (const double s0 : {-1.0, 1.0}) {
    for (const double s1 : {-1.0, 1.0}) {
      const double x = fp.qx + s0 * f0x + s1 * f1x, y = fp.qy + s0 * f0y + s1 * f1y;
      if (!(x >= 0 && x <= width && y >= 0 && y <= height)) return true;
    }
  }
  return false;
}

struct Box {
  std::int64_t c0, c1, r0, r1;
};

inline Box BoundingBox(const Footprint& fp) {
  return {static_cast<std::int64_t>(std::ceil(fp.qx - fp.rx - 0.5)),
          static_cast<std::int64_t>(std::floor(fp.qx + fp.rx - 0.5)),
          static_cast<std::int64_t>(std::ceil(fp.qy - fp.ry - 0.5)),
          static_cast<std::int64_t>(std::floor(fp.qy + fp.ry - 0.5))};
}

template <class Kernel>
std::uint32_t ClippedPixel(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                           std::ptrdiff_t stride, const Footprint& fp, const Box& box) {
  static const double kIntegral = KernelIntegral<Kernel>();
  // e = a (x - q) takes the plane onto kernel coordinates: the weight of
  // every tap together is the kernel's double integral over |det a|.
  const double det = std::abs(fp.a.a * fp.a.d - fp.a.b * fp.a.c);
  const double weight = kIntegral * kIntegral / det;
  if (!(weight > 1e-6)) return 0;
  const std::int64_t j0 = std::max<std::int64_t>(box.r0, 0);
  const std::int64_t j1 = std::min<std::int64_t>(box.r1, height - 1);
  double r = 0, g = 0, b = 0;
  auto range = plain_taps::RangeFor<Kernel>(fp);
  if constexpr (plain_taps::Clamps<Kernel>()) {
    if (WindowLeavesSource(fp, range, width, height)) range.Add(0);
  }
  FootprintRowsOf<Kernel> spans(fp, j0);
  for (std::int64_t j = j0; j <= j1; ++j) {
    const RowSpan span = spans.Next();
    const std::int64_t first = std::max<std::int64_t>(span.first, 0);
    const std::int64_t last = std::min<std::int64_t>(span.last, width - 1);
    if (last < first) continue;
    const double dy = static_cast<double>(j) + 0.5 - fp.qy;
    const double dx = static_cast<double>(first) + 0.5 - fp.qx;
    const auto e0 = static_cast<float>(fp.a.a * dx + fp.a.b * dy);
    const auto e1 = static_cast<float>(fp.a.c * dx + fp.a.d * dy);
    const auto de0 = static_cast<float>(fp.a.a), de1 = static_cast<float>(fp.a.c);
    const std::uint32_t* row = pixels + j * stride + first;
    for (std::int64_t k = 0; k <= last - first; ++k) {
      const auto kf = static_cast<float>(k);
      const float x0 = kf * de0 + e0, x1 = kf * de1 + e1;
      const double w = Kernel::Weight(x0) * Kernel::Weight(x1);
      const std::uint32_t c = row[k];
      r += w * ((c >> 16) & 0xFF);
      g += w * ((c >> 8) & 0xFF);
      b += w * (c & 0xFF);
      range.Take(x0, x1, c);
    }
  }
  const double inv = 1 / weight;
  auto byte = [inv, &range](int channel, double v) {
    return static_cast<std::uint32_t>(std::clamp(range.Hold(channel, v * inv) + 0.5, 0.0, 255.0));
  };
  return byte(2, r) << 16 | byte(1, g) << 8 | byte(0, b);
}

}  // namespace clipped_taps

// BoundedOrientedPixel with Kernel.
template <class Kernel>
std::uint32_t BoundedPixelOf(OrientedPixelFn oriented, const std::uint32_t* pixels,
                             std::int32_t width, std::int32_t height, std::ptrdiff_t stride,
                             const Footprint& fp) {
  using namespace clipped_taps;
  const Box box = BoundingBox(fp);
  // Every tap outside is black, and black is what the kernel gives for
  // them alone.
  if (box.c1 < 0 || box.c0 >= width || box.r1 < 0 || box.r0 >= height) return 0;
  const bool inside = box.c0 >= 0 && box.c1 < width && box.r0 >= 0 && box.r1 < height;
  const double taps = static_cast<double>(box.c1 - box.c0 + 1) * static_cast<double>(box.r1 - box.r0 + 1);
  if (inside || taps <= kClipTaps) return oriented(pixels, width, height, stride, fp);
  return ClippedPixel<Kernel>(pixels, width, height, stride, fp, box);
}

}  // namespace texcut
