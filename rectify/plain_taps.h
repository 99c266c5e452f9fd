#pragma once

// The plain kernels of row_taps.h for any separable kernel: Kernel has
// kLobes (its reach in kernel units) and Weight(float), and kClamps when
// its mean is held within the range of the pixels near the footprint's
// centre (clamped.h). Lanczos3Kernel makes OrientedPixelPlain and
// AlignedPixelPlain, MitchellKernel and ClampedKernel their filters' own.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "rectify/clamped.h"
#include "rectify/footprint.h"
#include "rectify/row_taps.h"

namespace texcut {

namespace plain_taps {

// Running sums of a footprint's taps: weights and weighted colours.
struct TapSums {
  float w = 0, r = 0, g = 0, b = 0;
};

// The range a kernel that does not clamp keeps: none.
struct NoRange {
  void Take(float, float, std::uint32_t) {}
  template <class T>
  T Hold(int, T v) const {
    return v;
  }
};

template <class Kernel>
constexpr bool Clamps() {
  if constexpr (requires { Kernel::kClamps; }) {
    return Kernel::kClamps;
  } else {
    return false;
  }
}
template <class Kernel>
using RangeOf = std::conditional_t<Clamps<Kernel>(), NearRange, NoRange>;

// The range Kernel keeps for an oriented footprint and for an aligned one:
// its window's (clamped.h) or none.
template <class Kernel>
RangeOf<Kernel> RangeFor(const Footprint& fp) {
  if constexpr (Clamps<Kernel>()) {
    return NearRangeOf(fp);
  } else {
    return NoRange{};
  }
}
template <class Kernel>
RangeOf<Kernel> AlignedRangeFor(double sx, double sy) {
  if constexpr (Clamps<Kernel>()) {
    return AlignedNearRange(sx, sy);
  } else {
    return NoRange{};
  }
}

// The weighted mean colour as 0x00RRGGBB, each channel held within `range`,
// rounded and clamped; black when the weights come to nothing.
template <class Range = NoRange>
std::uint32_t MeanColour(const TapSums& s, const Range& range = {}) {
  if (!(s.w > 1e-6f)) return 0;
  const float inv = 1.0f / s.w;
  auto byte = [inv, &range](int channel, float v) {
    return static_cast<std::uint32_t>(std::clamp(range.Hold(channel, v * inv) + 0.5f, 0.0f, 255.0f));
  };
  return byte(2, s.r) << 16 | byte(1, s.g) << 8 | byte(0, s.b);
}

// Adds `count` taps along one source row: tap k has kernel coordinates
// (e0 + k de0, e1 + k de1), and the colour pixels[k], or black when
// `pixels` is null; `range` takes each with its coordinates.
template <class Kernel, class Range>
void RowTaps(const std::uint32_t* pixels, std::int64_t count, float e0, float de0, float e1,
             float de1, TapSums& sums, Range& range) {
  for (std::int64_t k = 0; k < count; ++k) {
    const float kf = static_cast<float>(k);
    const float x0 = kf * de0 + e0, x1 = kf * de1 + e1;
    const float w = Kernel::Weight(x0) * Kernel::Weight(x1);
    sums.w += w;
    if (pixels != nullptr) {
      const std::uint32_t c = pixels[k];
      sums.r += w * static_cast<float>((c >> 16) & 0xFF);
      sums.g += w * static_cast<float>((c >> 8) & 0xFF);
      sums.b += w * static_cast<float>(c & 0xFF);
      range.Take(x0, x1, c);
    } else {
      range.Take(x0, x1, 0);
    }
  }
}

}  // namespace plain_taps

// OrientedPixelPlain with Kernel.
template <class Kernel>
std::uint32_t OrientedPixelOf(const std::uint32_t* pixels, std::int32_t width,
                              std::int32_t height, std::ptrdiff_t stride, const Footprint& fp) {
  const auto j0 = static_cast<std::int64_t>(std::ceil(fp.qy - fp.ry - 0.5));
  const auto j1 = static_cast<std::int64_t>(std::floor(fp.qy + fp.ry - 0.5));
  plain_taps::TapSums sums;
  auto range = plain_taps::RangeFor<Kernel>(fp);
  FootprintRowsOf<Kernel> spans(fp, j0);
  for (std::int64_t j = j0; j <= j1; ++j) {
    const double dy = static_cast<double>(j) + 0.5 - fp.qy;
    const RowSpan span = spans.Next();
    if (span.last < span.first) continue;
    const bool row_inside = j >= 0 && j < height;
    const std::uint32_t* row = row_inside ? pixels + j * stride : nullptr;
    // Kernel coordinates along the row: e = a (dx, dy); the row's columns
    // inside the source with their colours, those outside as black.
    auto run = [&](bool inside, std::int64_t from, std::int64_t to) {
      if (to < from) return;
      const double dx = static_cast<double>(from) + 0.5 - fp.qx;
      plain_taps::RowTaps<Kernel>(inside ? row + from : nullptr, to - from + 1,
                                  static_cast<float>(fp.a.a * dx + fp.a.b * dy),
                                  static_cast<float>(fp.a.a),
                                  static_cast<float>(fp.a.c * dx + fp.a.d * dy),
                                  static_cast<float>(fp.a.c), sums, range);
    };
    if (!row_inside) {
      run(false, span.first, span.last);
      continue;
    }
    const std::int64_t inside0 = std::max<std::int64_t>(span.first, 0);
    const std::int64_t inside1 = std::min<std::int64_t>(span.last, width - 1);
    run(false, span.first, std::min(span.last, inside0 - 1));
    run(true, inside0, inside1);
    run(false, std::max(span.first, inside1 + 1), span.last);
  }
  return plain_taps::MeanColour(sums, range);
}

// AlignedPixelPlain with Kernel.
template <class Kernel>
std::uint32_t AlignedPixelOf(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                             std::ptrdiff_t stride, double qx, double qy, double sx, double sy) {
  const auto [c0, r0, nx, ny] = AlignedWindowAt<Kernel>(qx, qy, sx, sy);
  float wx[kMaxAlignedTaps], wy[kMaxAlignedTaps], sum_x = 0, sum_y = 0;
  const auto ix = static_cast<float>(1 / sx), iy = static_cast<float>(1 / sy);
  const auto bx = static_cast<float>(static_cast<double>(c0) + 0.5 - qx);
  const auto by = static_cast<float>(static_cast<double>(r0) + 0.5 - qy);
  float ex[kMaxAlignedTaps], ey[kMaxAlignedTaps];
  for (int k = 0; k < nx; ++k) sum_x += wx[k] = Kernel::Weight(ex[k] = (static_cast<float>(k) + bx) * ix);
  for (int k = 0; k < ny; ++k) sum_y += wy[k] = Kernel::Weight(ey[k] = (static_cast<float>(k) + by) * iy);
  plain_taps::TapSums sums;
  auto range = plain_taps::AlignedRangeFor<Kernel>(sx, sy);
  for (int k = 0; k < ny; ++k) {
    const std::int64_t j = r0 + k;
    if (j < 0 || j >= height) {
      for (int i = 0; i < nx; ++i) range.Take(ex[i], ey[k], 0);
      continue;
    }
    const std::uint32_t* row = pixels + j * stride;
    float rr = 0, rg = 0, rb = 0;
    for (int i = 0; i < nx; ++i) {
      const std::int64_t x = c0 + i;
      if (x < 0 || x >= width) {
        range.Take(ex[i], ey[k], 0);
        continue;
      }
      const std::uint32_t c = row[x];
      rr += wx[i] * static_cast<float>((c >> 16) & 0xFF);
      rg += wx[i] * static_cast<float>((c >> 8) & 0xFF);
      rb += wx[i] * static_cast<float>(c & 0xFF);
      range.Take(ex[i], ey[k], c);
    }
    sums.r += wy[k] * rr;
    sums.g += wy[k] * rg;
    sums.b += wy[k] * rb;
  }
  sums.w = sum_x * sum_y;
  return plain_taps::MeanColour(sums, range);
}

}  // namespace texcut
