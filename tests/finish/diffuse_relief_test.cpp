// The maps of reliefs photographed under an even, overcast sky: the
// direction their normals lean must follow the relief, so that a dome does
// not come out as a pit, and taking the tilt's darkening out must bring them
// closer to the relief's own. Under diffuse light a texel's brightness is the sky
// it sees past its own tilt and the horizon the relief casts around it, so
// slopes and cavities are dark and tops and open flats bright.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/worker_pool.h"
#include "finish/diffuse_relief.h"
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

// The share of the texels between `inner` and `outer` texels from the
// middle whose normals lean away from it.
double LeaningOutward(const NormalMap& n, double inner, double outer) {
  int outward = 0, counted = 0;
  for (std::int32_t y = 0; y < kSize; ++y)
    for (std::int32_t x = 0; x < kSize; ++x) {
      const double ox = x - kSize / 2.0, oy = kSize / 2.0 - y;  // up the picture
      const double r = std::hypot(ox, oy);
      if (r < inner || r > outer) continue;
      outward += n.x.at(x, y) * ox + n.y.at(x, y) * oy > 0;
      ++counted;
    }
  return static_cast<double>(outward) / counted;
}

// Read as depth, the dark flanks of a dome make a moat around its top: past
// the steepest slope (the relief's sigma) the plain reading's normals lean
// inwards. With the tilt's darkening taken out, much of the moat is gone.
TEST(DiffuseRelief, TakingTheTiltsDarkeningOutFillsTheMoatAroundADome) {
  const LinearTexture photo = Overcast(8.0);
  MaterialMapOptions options;
  options.maps.normal = true;
  const NormalMap compensated = ComputeMaterialMaps(photo, options).normal;
  const NormalMap plain = ComputeNormals(ComputeRelief(photo, options.height), options.normal);
  for (const auto& [inner, outer] : {std::pair{9.0, 18.0}, std::pair{18.0, 27.0}}) {
    EXPECT_LT(LeaningOutward(plain, inner, outer), 0.1) << inner;  // the moat
    EXPECT_GT(LeaningOutward(compensated, inner, outer), LeaningOutward(plain, inner, outer) + 0.15) << inner;
  }
}

TEST(DiffuseRelief, TheSameBytesWhateverTheThreadCount) {
  const LinearTexture photo = Overcast(8.0);
  HeightOptions options;
  options.edges = EdgeMode::kWrap;
  MapPlane one, many;
  {
    WorkerPool pool(1);
    one = ComputeDiffuseRelief(photo, options);
  }
  {
    WorkerPool pool(8);
    many = ComputeDiffuseRelief(photo, options);
  }
  EXPECT_EQ(one.values, many.values);
  EXPECT_NE(one.values, ComputeRelief(photo, options).values);  // the compensation did something
}

template <typename F>
MapPlane Plane(std::int32_t w, std::int32_t h, F f) {
  MapPlane p(w, h);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) p.at(x, y) = static_cast<float>(f(x, y));
  return p;
}

// Each texel brightened by the cube root of 2 / (1 + cos tilt), its tilt the
// relief's slope times the strength, up to the ceiling; one already above
// the ceiling stays as it is.
TEST(TiltCompensation, BrightensEachTexelByTheSkyItsTiltHidesUpToTheCeiling) {
  const MapPlane across = Plane(12, 10, [](int x, int) { return 0.01 * x; });
  const MapPlane down = Plane(12, 10, [](int, int y) { return -0.02 * y; });
  const MapPlane luminance = Plane(12, 10, [](int x, int y) { return 0.3 + 0.01 * x + 0.02 * y; });
  struct Case {
    const MapPlane* relief;
    float strength;
    float ceiling;
    double slope;
  };
  const Case cases[] = {{&across, 10, 2, 0.1}, {&down, 25, 2, 0.5}, {&down, 25, 0.45f, 0.5}, {&down, 0, 2, 0}};
  for (const Case& c : cases) {
    const MapPlane out = TiltCompensatedLuminance(luminance, *c.relief, c.strength, c.ceiling, EdgeMode::kClamp);
    const double brightening = std::cbrt(2 / (1 + 1 / std::sqrt(1 + c.slope * c.slope)));
    for (std::int32_t y = 1; y < 9; ++y)
      for (std::int32_t x = 1; x < 11; ++x) {
        const double in = luminance.at(x, y);
        const double expected = std::max(in, std::min(in * brightening, double{c.ceiling}));
        ASSERT_NEAR(out.at(x, y), expected, 2e-6) << c.strength << " " << c.ceiling << " at " << x << "," << y;
      }
  }
  EXPECT_EQ(TiltCompensatedLuminance(luminance, down, 0, 2, EdgeMode::kWrap).values, luminance.values);
  // Wrapping, the ramp's ends meet in a cliff at the edges, which tilts
  // them far more than clamping does.
  const MapPlane wrapped = TiltCompensatedLuminance(luminance, across, 10, 2, EdgeMode::kWrap);
  const MapPlane clamped = TiltCompensatedLuminance(luminance, across, 10, 2, EdgeMode::kClamp);
  EXPECT_GT(wrapped.at(0, 5), clamped.at(0, 5) * 1.01f);
  EXPECT_EQ(wrapped.at(5, 5), clamped.at(5, 5));
}

TEST(TiltCompensation, TheOpenSkyIsTheLevelOfTheBrightestTenth) {
  // 0.001 to 1 in steps of 0.001, shuffled over the plane (7 and 1000 have
  // no common factor, so each step comes once).
  const MapPlane ramp = Plane(40, 25, [](int x, int y) { return ((y * 40 + x) * 7 % 1000 + 1) / 1000.0; });
  EXPECT_NEAR(OpenSkyLevel(ramp), 0.9, 0.002);
  EXPECT_NEAR(OpenSkyLevel(Plane(7, 5, [](int, int) { return 0.4; })), 0.4, 0.4 / 4096 + 1e-6);
  EXPECT_EQ(OpenSkyLevel(Plane(7, 5, [](int, int) { return 0.0; })), 0.0f);
}

}  // namespace
}  // namespace texcut
