#pragma once

#include <cmath>

namespace texcut {

// The Lanczos kernel of three lobes, 3 sin(pi x) sin(pi x / 3) / (pi x)^2
// for |x| < 3 and 0 beyond, as (1 - 9u)(1 - 9u/4)(1 - u) R(u) with
// u = x^2 / 9 and R a polynomial of degree 7 fitted to the rest (least
// squares on Chebyshev nodes): within 2.1e-6 of the kernel everywhere,
// exactly 1 at 0 and exactly 0 at whole numbers, so that a sample taken at
// a pixel's centre gives that pixel alone. The aligned vector kernels
// evaluate the same polynomial the same way; the oriented ones multiply
// the factors out (below).
inline constexpr int kLanczosLobes = 3;
inline constexpr float kLanczos3R[7] = {-4.19912219f, 7.967588255f,  -9.171262224f, 7.154456413f,
                                        -3.868228042f, 1.340187576f, -0.2236219927f};

// The three root factors (1 - 9u)(1 - 9u/4)(1 - u) multiplied out, 1 +
// u (-12.25 + u (31.5 - 20.25 u)), every coefficient exact in float: the
// oriented vector kernels evaluate them so, three multiply-adds instead of
// seven steps, within 1e-6 of the factors (no longer exactly 0 at whole
// numbers, which only the aligned kernels need: their taps fall on them).
inline constexpr float kLanczos3Roots[3] = {-12.25f, 31.5f, -20.25f};

inline float Lanczos3(float x) {
  const float u = x * x * (1.0f / 9.0f);
  if (!(u < 1.0f)) return 0.0f;
  float r = kLanczos3R[6];
  for (int i = 5; i >= 0; --i) r = r * u + kLanczos3R[i];
  const float nine_u = 9.0f * u;
  return (1.0f - nine_u) * (1.0f - 0.25f * nine_u) * (1.0f - u) * (r * u + 1.0f);
}

// The kernel as the plain tap code (plain_taps.h) takes it.
struct Lanczos3Kernel {
  static constexpr double kLobes = kLanczosLobes;
  static float Weight(float x) { return Lanczos3(x); }
};

}  // namespace texcut
