#pragma once

#include <cmath>

namespace texcut {

// The Lanczos kernel of two lobes, sinc(x) sinc(x / 2) for |x| < 2 and 0
// beyond, as (1 - 4u)(1 - u) R(u) with u = x^2 / 4 and R a polynomial of
// degree 6 fitted to the rest (least squares on Chebyshev nodes): within
// 3.5e-6 of the kernel everywhere, exactly 1 at 0 and exactly 0 at +-1 and
// +-2, so that a sample taken at a pixel's centre gives that pixel alone.
// The vector kernels evaluate the same polynomial the same way.
inline constexpr float kLanczos2R[6] = {-3.224407790f, 4.494348853f, -3.673763923f,
                                        1.955703217f,  -0.662458334f, 0.110581558f};

inline float Lanczos2(float x) {
  const float u = 0.25f * x * x;
  if (!(u < 1.0f)) return 0.0f;
  float r = kLanczos2R[5];
  for (int i = 4; i >= 0; --i) r = r * u + kLanczos2R[i];
  return (1.0f - 4.0f * u) * (1.0f - u) * (r * u + 1.0f);
}

}  // namespace texcut
