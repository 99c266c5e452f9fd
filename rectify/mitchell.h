#pragma once

#include <cmath>

namespace texcut {

// The Mitchell-Netravali cubic with B = C = 1/3, for |x| < 2 and 0 beyond:
// (7|x|^3 - 12x^2 + 16/3) / 6 below 1, (-7/3 |x|^3 + 12x^2 - 20|x| + 32/3) / 6
// from 1 to 2. Its taps at whole-number spacing sum to 1 wherever they
// fall, and its one negative lobe is shallow (kMitchellLeastWeight, at
// |x| = 10/7): a step through it overshoots by 1.4 % (1/72) where
// Lanczos-3 overshoots by 7 %, so that grout, mortar and text keep no halo,
// for a softer pass band.
inline constexpr int kMitchellLobes = 2;
inline constexpr float kMitchellLeastWeight = -0.0363f;

inline float Mitchell(float x) {
  const float t = std::abs(x);
  if (!(t < 2.0f)) return 0.0f;
  if (t < 1.0f) return (t * t * (7.0f * t - 12.0f) + 16.0f / 3.0f) * (1.0f / 6.0f);
  return (t * (t * (12.0f - (7.0f / 3.0f) * t) - 20.0f) + 32.0f / 3.0f) * (1.0f / 6.0f);
}

// The kernel as the plain tap code (plain_taps.h) takes it.
struct MitchellKernel {
  static constexpr double kLobes = kMitchellLobes;
  static float Weight(float x) { return Mitchell(x); }
};

}  // namespace texcut
