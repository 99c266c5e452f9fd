#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "rectify/footprint.h"
#include "rectify/homography.h"

namespace texcut {
namespace {

// The widening as angles give it: f decomposed, its smaller singular value
// replaced by +-1, and put together again; frames within a thousandth of 1
// are left as they are.
Jacobian RaisedByAngles(const Jacobian& f) {
  const SingularValues sv = Decompose(f);
  if (std::abs(sv.smaller) >= 0.999) return f;
  const double s1 = sv.larger, s2 = sv.smaller < 0 ? -1.0 : 1.0;
  const double cp = std::cos(sv.phi), sp = std::sin(sv.phi);
  const double ct = std::cos(sv.theta), st = std::sin(sv.theta);
  const double m00 = cp * s1, m01 = -sp * s2, m10 = sp * s1, m11 = cp * s2;
  return {m00 * ct + m01 * st, -m00 * st + m01 * ct, m10 * ct + m11 * st, -m10 * st + m11 * ct};
}

void ExpectSameFrame(const Jacobian& got, const Jacobian& want, const char* what) {
  const double tolerance = 1e-9 * (1 + std::abs(want.a) + std::abs(want.b) + std::abs(want.c) + std::abs(want.d));
  EXPECT_NEAR(got.a, want.a, tolerance) << what;
  EXPECT_NEAR(got.b, want.b, tolerance) << what;
  EXPECT_NEAR(got.c, want.c, tolerance) << what;
  EXPECT_NEAR(got.d, want.d, tolerance) << what;
}

// Frames as the rectifier makes them (columns at least one source pixel
// long), sheared, mirrored and degenerate: the closed form gives what the
// angles give.
TEST(Footprint, TheSmallerSingularValueIsRaisedAsByAngles) {
  struct Case {
    const char* name;
    Jacobian f;
  } cases[] = {
      {"square", {1, 0, 0, 1}},
      {"rotated, widened", {0.6, -0.8, 0.8, 0.6}},
      {"sheared unit columns", {1, 0.8, 0, 0.6}},
      {"strongly sheared", {1, 0.999, 0.02, 0.0447}},
      {"mirrored and sheared", {1, 0.9, 0, -0.43589}},
      {"long and sheared", {3.5, 0.9, 0.2, 0.5}},
      {"parallel columns", {1, 2, 0.5, 1}},
      {"shrinking, nothing to widen", {4, 0.3, -0.2, 2.5}},
  };
  for (const Case& c : cases) {
    const Jacobian got = RaiseSmallerSingularValue(c.f);
    ExpectSameFrame(got, RaisedByAngles(c.f), c.name);
    // At least one source pixel every way, as promised.
    EXPECT_GE(std::abs(Decompose(got).smaller), 0.999) << c.name;
  }
  // And many random sheared frames of unit-length columns.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> angle(-3.14159, 3.14159), length(1, 3);
  for (int i = 0; i < 2000; ++i) {
    const double t0 = angle(rng), t1 = angle(rng), l0 = length(rng), l1 = length(rng);
    const Jacobian f{l0 * std::cos(t0), l1 * std::cos(t1), l0 * std::sin(t0), l1 * std::sin(t1)};
    ExpectSameFrame(RaiseSmallerSingularValue(f), RaisedByAngles(f), "random");
  }
}

}  // namespace
}  // namespace texcut
