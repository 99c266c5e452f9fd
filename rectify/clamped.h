#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "rectify/footprint.h"

namespace texcut {

// The clamped filter's kernel: the Lanczos kernel of 2.25 lobes, sinc(x)
// sinc(x / 2.25) for |x| < 2.25 and 0 beyond, as (1 - x^2)(1 - x^2 / 4)(1 -
// u) R(u) with u = x^2 / 2.25^2 and R a polynomial of degree 6 fitted to
// the rest (least squares on Chebyshev nodes): within 5e-7 of the kernel
// everywhere in float, exactly 1 at 0 and 0 at whole numbers. Its pass band
// lies between Lanczos-3's and a cubic's: on the fidelity scenes, clamped
// as below, Lanczos-3 is too sharp for a box truth where the mapping
// shrinks a lot (0.66 dB below ImageMagick's EWA), Lanczos-2 and Catmull-Rom
// too soft for it where the photo's pixels are about the output's (0.04 to
// 0.24 dB below the best peer at 1024); 2.25 lobes leaves every scene at
// or above the best peer against both a box and a Lanczos truth
// (docs/fidelity.md).
inline constexpr double kClampedReach = 2.25;
inline constexpr float kClampedR[6] = {-2.6442482471466064f, 3.1997554302215576f,
                                       -2.3708384037017822f, 1.1922842264175415f,
                                       -0.399750292301178f,  0.06917915493249893f};

inline float Clamped(float x) {
  const float t = x * x;
  const float u = t * static_cast<float>(1 / (kClampedReach * kClampedReach));
  if (!(u < 1.0f)) return 0.0f;
  float r = kClampedR[5];
  for (int i = 4; i >= 0; --i) r = r * u + kClampedR[i];
  return (1.0f - t) * (1.0f - 0.25f * t) * (1.0f - u) * (r * u + 1.0f);
}

// The lobes still ring (the least weight is -0.106, Lanczos-3's -0.135),
// so the mean is held within the range of the source pixels near the
// footprint's centre, channel by channel: those within half an output
// pixel of it along each of the kernel's axes (the part of the source the
// output pixel covers), and never less than a source pixel (the two or
// three pixels about the centre, where the mapping enlarges). A step then
// comes out with no overshoot, while a mean between the range's ends, as
// in smooth detail, stays as the kernel made it. The half-pixel is the
// least that loses nothing: a narrower window leaves a thin line between
// two output pixels' windows and deletes it (fidelity scenes: 0.4 output
// pixels cost up to 7 dB on the chart).
inline constexpr double kClampedWindow = 0.5;  // output pixels
inline constexpr double kClampedWindowPixels = 1;  // source pixels, at least

// The window's half-width in kernel units along an axis whose unit is
// `length` source pixels (at least one).
inline float ClampWindow(double length) {
  return static_cast<float>(std::max(kClampedWindow, kClampedWindowPixels / length));
}

// The kernel as the plain tap code (plain_taps.h) takes it; kClamps holds
// the mean within the window's range (NearRange).
struct ClampedKernel {
  static constexpr double kLobes = kClampedReach;
  static constexpr bool kClamps = true;
  static float Weight(float x) { return Clamped(x); }
};

// The range of the source pixels inside a footprint's window (|e0| <= w0
// and |e1| <= w1 in kernel coordinates), each channel's least and largest
// value, pixels outside the source as black.
class NearRange {
 public:
  NearRange(float w0, float w1) : w0_(w0), w1_(w1) {}

  // The pixel at kernel coordinates (e0, e1), if inside the window.
  void Take(float e0, float e1, std::uint32_t colour) {
    if (std::abs(e0) <= w0_ && std::abs(e1) <= w1_) Add(colour);
  }
  void Add(std::uint32_t colour) {
    for (int c = 0; c < 3; ++c) {
      const int v = static_cast<int>(colour >> (8 * c) & 0xFF);
      lo_[c] = std::min(lo_[c], v);
      hi_[c] = std::max(hi_[c], v);
    }
  }

  // Channel c's value (0 blue, 1 green, 2 red) held within the range,
  // when the window held a pixel.
  template <class T>
  T Hold(int c, T v) const {
    if (hi_[c] < lo_[c]) return v;
    return std::min(std::max(v, static_cast<T>(lo_[c])), static_cast<T>(hi_[c]));
  }

  // The range's ends as 0x00RRGGBB; the least above the largest when it
  // holds nothing.
  std::uint32_t least() const { return hi_[0] < lo_[0] ? 0xFFFFFFu : Word(lo_); }
  std::uint32_t largest() const { return hi_[0] < lo_[0] ? 0u : Word(hi_); }

  float w0() const { return w0_; }
  float w1() const { return w1_; }

 private:
  static std::uint32_t Word(const int (&v)[3]) {
    return static_cast<std::uint32_t>(v[2] << 16 | v[1] << 8 | v[0]);
  }

  float w0_, w1_;
  int lo_[3] = {256, 256, 256}, hi_[3] = {-1, -1, -1};
};

// The window of an oriented footprint: e = a (x - q), so that kernel axis
// i runs along column i of a's inverse, whose length is the axis's unit.
inline NearRange NearRangeOf(const Footprint& fp) {
  const double det = std::abs(fp.a.a * fp.a.d - fp.a.b * fp.a.c);
  return {ClampWindow(std::hypot(fp.a.d, fp.a.c) / det), ClampWindow(std::hypot(fp.a.b, fp.a.a) / det)};
}

// The window of an aligned footprint, sx by sy source pixels a unit.
inline NearRange AlignedNearRange(double sx, double sy) { return {ClampWindow(sx), ClampWindow(sy)}; }

}  // namespace texcut
