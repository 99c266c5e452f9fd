// The maps of reliefs photographed under an even, overcast sky: the
// direction their normals lean must follow the relief, so that a dome does
// not come out as a pit. Under diffuse light a texel's brightness is the sky
// it sees past its own tilt and the horizon the relief casts around it, so
// slopes and cavities are dark and tops and open flats bright.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "finish/material_maps.h"

namespace texcut {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::int32_t kSize = 96;

// A round relief of height `top` texels (negative for a pit) in the middle
// of a flat plane.
double Relief(double x, double y, double top) {
  const double cx = kSize / 2.0, cy = kSize / 2.0, sigma = 9.0;
  const double d2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (sigma * sigma);
  return top * std::exp(-0.5 * d2);
}

// The relief in linear light, albedo 0.5: the cosine-weighted sky each
// texel sees above the highest point of the relief in each of 16 directions.
LinearTexture Overcast(double top) {
  LinearTexture out(kSize, kSize);
  constexpr int kAzimuths = 16, kElevations = 8, kReach = 30;
  for (std::int32_t y = 0; y < kSize; ++y)
    for (std::int32_t x = 0; x < kSize; ++x) {
      const double here = Relief(x, y, top);
      const double dx = (Relief(x + 1, y, top) - Relief(x - 1, y, top)) / 2;
      const double dy = (Relief(x, y + 1, top) - Relief(x, y - 1, top)) / 2;
      const double len = std::sqrt(dx * dx + dy * dy + 1);
      const double n[3] = {-dx / len, -dy / len, 1 / len};  // picture axes, rows down
      double sky = 0;
      for (int a = 0; a < kAzimuths; ++a) {
        const double phi = 2 * kPi * (a + 0.5) / kAzimuths, ux = std::cos(phi), uy = std::sin(phi);
        double horizon = 0;
        for (int t = 1; t <= kReach; ++t)
          horizon = std::max(horizon, (Relief(x + t * ux, y + t * uy, top) - here) / t);
        const double lowest = std::atan(horizon), step = (kPi / 2 - lowest) / kElevations;
        for (int e = 0; e < kElevations; ++e) {
          const double el = lowest + (e + 0.5) * step;
          const double c = n[0] * std::cos(el) * ux + n[1] * std::cos(el) * uy + n[2] * std::sin(el);
          sky += std::max(0.0, c) * std::cos(el) * step * (2 * kPi / kAzimuths);
        }
      }
      const auto v = static_cast<float>(0.5 * sky / kPi);
      for (int c = 0; c < 3; ++c) out.at(c, x, y) = v;
    }
  return out;
}

TEST(DiffuseRelief, ADomeLeansOutwardAndAPitInward) {
  struct Case {
    const char* name;
    double top;
    double sign;  // of the normals' lean along the way out from the middle
  };
  const Case cases[] = {{"dome", 8.0, 1.0}, {"pit", -8.0, -1.0}};
  for (const Case& c : cases) {
    MaterialMapOptions options;
    options.maps.normal = true;
    const MaterialMaps maps = ComputeMaterialMaps(Overcast(c.top), options);
    // Over the flank from near the middle out to the steepest slope (the
    // relief's sigma): the lean along the way out, and how many texels lean
    // the right way.
    double lean_sum = 0;
    int right = 0, counted = 0;
    for (std::int32_t y = 0; y < kSize; ++y)
      for (std::int32_t x = 0; x < kSize; ++x) {
        const double ox = x - kSize / 2.0, oy = kSize / 2.0 - y;  // up the picture
        const double r = std::hypot(ox, oy);
        if (r < 2 || r > 9) continue;
        const double lean = c.sign * (maps.normal.x.at(x, y) * ox + maps.normal.y.at(x, y) * oy) / r;
        lean_sum += lean;
        right += lean > 0;
        ++counted;
      }
    EXPECT_GT(lean_sum / counted, 0.1) << c.name;  // the true lean there is about 0.35
    EXPECT_GT(right, counted * 2 / 3) << c.name << ": " << right << " of " << counted;
  }
}

}  // namespace
}  // namespace texcut
