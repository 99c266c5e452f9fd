/*
 * Tests the way from a linear texture to its height, normal and occlusion maps, from the blur up
 * to the integer pixels. Textures and planes are built from a function of the texel, so that what
 * is expected can be worked out by hand, by a slow reference blur or by comparing two runs. The
 * stages are tested on their own first, then together through ComputeMaterialMaps with the
 * wrapping, the thread count and the choice of maps varied. The check of the options and the
 * conversion to pixels come last.
 */
#include "finish/material_maps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/worker_pool.h"
#include "finish/plane_blur.h"

namespace texcut {
namespace {

// Grey texture from a function of the texel, in linear light.
template <typename F>
LinearTexture Grey(std::int32_t w, std::int32_t h, F f) {
  LinearTexture t(w, h);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) t.at(c, x, y) = f(x, y);
  return t;
}

template <typename F>
MapPlane Plane(std::int32_t w, std::int32_t h, F f) {
  MapPlane p(w, h);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) p.at(x, y) = f(x, y);
  return p;
}

// A pattern that does not tile on its own: the edges differ.
float Pattern(std::int32_t x, std::int32_t y) {
  // The ramp of 0.004 a column is what sets the edges apart: over 48 columns it rises by 0.188.
  // The last term adds a grain of 0 to 0.12 in five steps, so neighbouring texels differ too.
  return 0.3f + 0.2f * std::sin(x * 0.37f + 1.0f) * std::cos(y * 0.23f) + 0.004f * x + ((x * 7 + y * 13) % 5) * 0.03f;
}

MaterialMapOptions AllMaps(bool wrap) {
  MaterialMapOptions o;
  o.maps = {true, true, true};
  o.wrap = wrap;
  return o;
}

// With radius 2 each box is 5 wide, and three passes reach 6 texels. Along one axis the wrapped
// impulse leaves 19/125 at its own place and 18/125 next to it, so (15, 11), a diagonal neighbour
// across the wrap, gets about 0.021, as (1, 1) does. Clamped, the corner keeps 51/125 along each
// axis, and the far corner is out of reach.
TEST(PlaneBlur, KeepsAConstantAndTheMeanAndSpreadsAnImpulseByEdgeMode) {
  for (EdgeMode edges : {EdgeMode::kClamp, EdgeMode::kWrap}) {
    const MapPlane flat = BlurPlane(Plane(19, 7, [](int, int) { return 0.25f; }), 3, edges);
    for (float v : flat.values) ASSERT_NEAR(v, 0.25f, 1e-6f);
  }
  // An impulse at the corner: wrapping spreads it to the far corners and
  // keeps its mass; clamping piles what falls off back onto the edge.
  const MapPlane impulse = Plane(16, 12, [](int x, int y) { return x == 0 && y == 0 ? 1.0f : 0.0f; });
  const MapPlane wrapped = BlurPlane(impulse, 2, EdgeMode::kWrap);
  const MapPlane clamped = BlurPlane(impulse, 2, EdgeMode::kClamp);
  double mass = 0;
  for (float v : wrapped.values) mass += v;
  EXPECT_NEAR(mass, 1.0, 1e-5);
  EXPECT_GT(wrapped.at(15, 11), 0.01f);
  EXPECT_NEAR(wrapped.at(15, 11), wrapped.at(1, 1), 1e-6f);
  EXPECT_EQ(clamped.at(15, 11), 0.0f);
  EXPECT_GT(clamped.at(0, 0), wrapped.at(0, 0));
  // Radius 0 leaves the plane as it was.
  EXPECT_EQ(BlurPlane(impulse, 0, EdgeMode::kClamp).values, impulse.values);
}

// Three box passes each way, texel by texel, as the edge mode reads past
// the edges.
MapPlane ReferenceBlur(MapPlane p, std::int32_t radius, EdgeMode edges) {
  // The plane is taken by value, so the caller's stays as it was. The passes along x come first,
  // then those along y.
  for (int axis = 0; axis < 2; ++axis)
    for (int pass = 0; pass < 3; ++pass) {
      // Each pass writes to a fresh plane, because later texels still need the values from before
      // the pass.
      MapPlane next(p.width, p.height);
      for (std::int32_t y = 0; y < p.height; ++y)
        for (std::int32_t x = 0; x < p.width; ++x) {
          double sum = 0;
          // Indices past an edge are mapped back inside and not dropped, so every window has 2 *
          // radius + 1 samples and the divisor is the same everywhere.
          for (std::int32_t i = -radius; i <= radius; ++i)
            sum += axis == 0 ? p.at(EdgeIndex(x + i, p.width, edges), y) : p.at(x, EdgeIndex(y + i, p.height, edges));
          next.at(x, y) = static_cast<float>(sum / (2 * radius + 1));
        }
      p = std::move(next);
    }
  return p;
}

// Strips of columns narrower and wider than the blur's pieces, radii past
// the plane's size.
TEST(PlaneBlur, MatchesThreeBoxPassesEachWayForAnySizeAndRadius) {
  struct Case {
    std::int32_t w, h, radius;
  };
  // Radius 10 on 13 x 9 makes a window of 21, wider than both sides. Radius 33 on 5 columns reads
  // from -33 to 37, so wrapping has to go round the plane several times.
  const Case cases[] = {{150, 37, 3}, {13, 9, 10}, {70, 66, 1}, {5, 140, 33}};
  for (const Case& c : cases)
    for (EdgeMode edges : {EdgeMode::kClamp, EdgeMode::kWrap}) {
      const MapPlane p = Plane(c.w, c.h, [](int x, int y) { return Pattern(x, y); });
      const MapPlane fast = BlurPlane(p, c.radius, edges);
      const MapPlane slow = ReferenceBlur(p, c.radius, edges);
      for (std::size_t i = 0; i < p.pixels(); ++i)
        ASSERT_NEAR(fast.values[i], slow.values[i], 1e-5f) << c.w << "x" << c.h << " r" << c.radius << " at " << i;
    }
}

// The disc has a radius of about 10 texels, so (32, 46), at 14 from the middle, lies just outside
// its rim, where the height must fall below the middle level.
TEST(HeightMap, BrightIsHighFlatIsMiddleAndStrengthIsContrast) {
  const auto disc = [](int x, int y) { return (x - 32) * (x - 32) + (y - 32) * (y - 32) < 100 ? 0.8f : 0.1f; };
  const LinearTexture t = Grey(64, 64, disc);
  HeightOptions options;
  const MapPlane h = ComputeHeight(t, options);
  EXPECT_GT(h.at(32, 32), 0.6f);
  EXPECT_LT(h.at(32, 46), 0.5f);
  for (float v : h.values) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
  options.strength = 0.5f;
  const MapPlane soft = ComputeHeight(t, options);
  int unclamped = 0;
  for (std::size_t i = 0; i < h.pixels(); ++i) {
    // A clamped height has lost its excess, so halving the strength does not halve its distance
    // from 0.5: what would be 1.3 is cut to 1, yet at half strength it gives 0.9, not 0.75.
    if (h.values[i] <= 0.0f || h.values[i] >= 1.0f) continue;
    ++unclamped;
    ASSERT_NEAR(soft.values[i] - 0.5f, 0.5f * (h.values[i] - 0.5f), 1e-5f) << i;
  }
  // Guards against a loop that skips nearly all of the 4096 texels and so passes without comparing
  // much.
  EXPECT_GT(unclamped, 1000);

  for (float v : ComputeHeight(Grey(9, 5, [](int, int) { return 0.4f; }), HeightOptions{}).values)
    ASSERT_EQ(v, 0.5f);
}

// The expected normal is (-slope * strength, ±slope * strength, 1) brought to unit length. A slope
// of 0.01 at strength 10 gives x = -0.1 / sqrt(1.01), about -0.0995, and z about 0.995. The y
// convention flips only y, as the second case shows, and strength 0 gives (0, 0, 1). Texel (4, 4)
// is read to keep clear of the plane's edges.
TEST(NormalMap, SlopesTiltTheNormalsAsTheStrengthAndTheAxisSay) {
  // Height rising 0.01 per texel to the right, or down the picture.
  const MapPlane right = Plane(8, 8, [](int x, int) { return 0.01f * x; });
  const MapPlane down = Plane(8, 8, [](int, int y) { return 0.01f * y; });
  struct Case {
    const MapPlane* height;
    NormalY y;
    float strength;
    float nx, ny;  // before normalising with z = 1
  };
  const Case cases[] = {
      {&right, NormalY::kUp, 10, -0.1f, 0},
      {&right, NormalY::kDown, 20, -0.2f, 0},
      // Rising down the picture, the surface faces up it: +y in OpenGL's
      // convention, -y in DirectX's.
      {&down, NormalY::kUp, 10, 0, 0.1f},
      {&down, NormalY::kDown, 10, 0, -0.1f},
      {&down, NormalY::kUp, 0, 0, 0},
  };
  for (const Case& c : cases) {
    NormalOptions options;
    options.y = c.y;
    options.strength = c.strength;
    const NormalMap n = ComputeNormals(*c.height, options);
    const float len = std::sqrt(c.nx * c.nx + c.ny * c.ny + 1);
    EXPECT_NEAR(n.x.at(4, 4), c.nx / len, 1e-5f) << c.strength;
    EXPECT_NEAR(n.y.at(4, 4), c.ny / len, 1e-5f) << c.strength;
    EXPECT_NEAR(n.z.at(4, 4), 1 / len, 1e-5f) << c.strength;
  }
}

TEST(OcclusionMap, DarkensAPitAndLeavesTheOpenFlatAndATop) {
  // The pit is 5 x 5 texels, 18 to 22 each way, and 0.4 deep. Texel (20, 14) lies four rows from
  // it, where nearby heights average below its own; that must not lift it above 1.
  const MapPlane pit = Plane(40, 40, [](int x, int y) { return std::abs(x - 20) < 3 && std::abs(y - 20) < 3 ? 0.2f : 0.6f; });
  const MapPlane ao = ComputeOcclusion(pit, OcclusionOptions{});
  EXPECT_LT(ao.at(20, 20), 0.8f);
  EXPECT_FLOAT_EQ(ao.at(2, 2), 1.0f);
  EXPECT_FLOAT_EQ(ao.at(20, 14), 1.0f);  // beside the pit: above its surroundings
  OcclusionOptions off;
  off.strength = 0;
  for (float v : ComputeOcclusion(pit, off).values) ASSERT_EQ(v, 1.0f);
}

// Shifting a tiling texture shifts its maps and nothing else, so each map
// tiles: what leaves one edge continues at the other.
TEST(MaterialMaps, WrappedMapsShiftWithTheTextureSoTheyTile) {
  // Texel (x, y) of the shifted texture is texel ((x + 17) % 48, (y + 11) % 40) of the first: (40,
  // 35) comes from (9, 6). The first texture's edges thus meet inside the shifted one, between
  // columns 30 and 31 and rows 28 and 29.
  const std::int32_t w = 48, h = 40, dx = 17, dy = 11;
  const LinearTexture t = Grey(w, h, Pattern);
  const LinearTexture shifted = Grey(w, h, [&](int x, int y) { return Pattern((x + dx) % w, (y + dy) % h); });
  const MaterialMaps a = ComputeMaterialMaps(t, AllMaps(true));
  const MaterialMaps b = ComputeMaterialMaps(shifted, AllMaps(true));
  const MaterialMaps clamped = ComputeMaterialMaps(shifted, AllMaps(false));
  float worst = 0, worst_clamped = 0;
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const std::int32_t sx = (x + dx) % w, sy = (y + dy) % h;
      const float pairs[][2] = {{a.height.at(sx, sy), b.height.at(x, y)},
                                {a.normal.x.at(sx, sy), b.normal.x.at(x, y)},
                                {a.normal.y.at(sx, sy), b.normal.y.at(x, y)},
                                {a.occlusion.at(sx, sy), b.occlusion.at(x, y)}};
      const float unwrapped = std::abs(a.normal.x.at(sx, sy) - clamped.normal.x.at(x, y));
      for (const auto& p : pairs) worst = std::max(worst, std::abs(p[0] - p[1]));
      worst_clamped = std::max(worst_clamped, unwrapped);
    }
  EXPECT_LT(worst, 2e-4f);
  EXPECT_GT(worst_clamped, 0.01f);  // the test can tell a map that does not tile
}

// The pool is not passed to ComputeMaterialMaps, so it has to be alive during the call. The blocks
// end the first pool before the second starts, while the results outlive both. The values must
// match exactly, with no tolerance.
TEST(MaterialMaps, TheSameBytesWhateverTheThreadCount) {
  const LinearTexture t = Grey(203, 157, Pattern);
  MaterialMaps one, many;
  {
    WorkerPool pool(1);
    one = ComputeMaterialMaps(t, AllMaps(true));
  }
  {
    WorkerPool pool(8);
    many = ComputeMaterialMaps(t, AllMaps(true));
  }
  EXPECT_EQ(one.height.values, many.height.values);
  EXPECT_EQ(one.normal.x.values, many.normal.x.values);
  EXPECT_EQ(one.normal.y.values, many.normal.y.values);
  EXPECT_EQ(one.normal.z.values, many.normal.z.values);
  EXPECT_EQ(one.occlusion.values, many.occlusion.values);
}

// A map that was not asked for comes back as a plane of width 0. Normals are worked out from a
// relief, yet asking for them alone must not hand back a height map.
TEST(MaterialMaps, OnlyWhatIsAskedForIsMade) {
  const LinearTexture t = Grey(16, 16, Pattern);
  MaterialMapOptions o;
  EXPECT_EQ(ComputeMaterialMaps(t, o).height.width, 0);
  o.maps.normal = true;
  const MaterialMaps m = ComputeMaterialMaps(t, o);
  EXPECT_EQ(m.height.width, 0);
  EXPECT_EQ(m.normal.width(), 16);
  EXPECT_EQ(m.occlusion.width, 0);
}

// Each case spoils one option of a fresh default set, so the error must name that one. NaN is
// tried because it compares false with everything and slips through a plain "less than" test. The
// weights {-1, 2} have a positive sum, so a check of the sum alone would let them pass.
TEST(MaterialMaps, OptionsOutsideTheirRangeAreRefusedByName) {
  struct Case {
    void (*change)(MaterialMapOptions&);
    const char* named;
  };
  const Case cases[] = {
      {[](MaterialMapOptions& o) { o.height.weights.clear(); }, "height weights"},
      {[](MaterialMapOptions& o) { o.height.weights.assign(17, 1.0f); }, "height weights"},
      {[](MaterialMapOptions& o) { o.height.weights[1] = std::numeric_limits<float>::quiet_NaN(); }, "height weights"},
      {[](MaterialMapOptions& o) { o.height.strength = 0; }, "height strength"},
      {[](MaterialMapOptions& o) { o.normal.strength = -1; }, "normal strength"},
      {[](MaterialMapOptions& o) { o.occlusion.weights = {0, 0}; }, "occlusion weights"},
      {[](MaterialMapOptions& o) { o.occlusion.weights = {-1, 2}; }, "occlusion weights"},
      {[](MaterialMapOptions& o) { o.occlusion.strength = std::numeric_limits<float>::infinity(); }, "occlusion strength"},
  };
  // The defaults must pass, or the refusals below would not show that the change caused them.
  EXPECT_FALSE(CheckMaterialMapOptions(MaterialMapOptions{}));
  for (const Case& c : cases) {
    MaterialMapOptions o;
    c.change(o);
    const auto error = CheckMaterialMapOptions(o);
    ASSERT_TRUE(error) << c.named;
    EXPECT_NE(error->find(c.named), std::string::npos) << *error;
  }
}

TEST(MaterialMaps, PlanesBecomeGreyAndNormalsRgbRoundedAndClamped) {
  MapPlane p(6, 1);
  p.values = {0.0f, 0.5f, 1.0f, -1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()};
  // Halves round up: 0.5 * 65535 = 32767.5 becomes 32768. NaN has to be caught before the
  // conversion, since turning it into an integer is undefined in C++.
  EXPECT_EQ(ToGrey16(p), (std::vector<std::uint16_t>{0, 32768, 65535, 0, 65535, 0}));
  EXPECT_EQ(ToGrey8(p), (std::vector<std::uint8_t>{0, 128, 255, 0, 255, 0}));
  NormalMap n{MapPlane(2, 1), MapPlane(2, 1), MapPlane(2, 1)};
  n.x.values = {0.0f, -1.0f};
  n.y.values = {0.0f, 0.6f};
  n.z.values = {1.0f, 0.0f};
  // Each component maps from -1..1 to 0..255 by (v + 1) / 2 * 255, so 0 gives 127.5, rounded to
  // 128, and 0.6 gives 204. The second normal is not of unit length and is written as it stands,
  // without normalising.
  EXPECT_EQ(NormalToRgb8(n), (std::vector<std::uint8_t>{128, 128, 255, 0, 204, 128}));
}

}  // namespace
}  // namespace texcut
