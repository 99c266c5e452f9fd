/*
 * Checks corner picking and pointer scaling for a texture size n. WithinHitRadius is compared with
 * an integer distance table over a grid of offsets, while ReadSurfaceCursor gets scripted pointer
 * positions through a window made anew for each case, so no state passes between cases.
 */
#include "app/corner_editor.h"

#include <gtest/gtest.h>

#include "app/scripted_window_system.h"

namespace texcut {
namespace {

// The reach of the grip as whole numbers: a corner is taken exactly when
// dx^2 + dy^2 is at most the last column.
struct Reach {
  std::int32_t n;
  // Equals (n / 100)^2 rounded down: 4096 gives 40.96^2 = 1677.7, so 1677. For 256 it is 6, so
  // offset (2, 1) with sum 5 is taken and (2, 2) with sum 8 is not.
  std::int32_t greatest_taken;
};

class HitRadius : public ::testing::TestWithParam<Reach> {};

TEST_P(HitRadius, TakesExactlyTheOffsetsWithinReach) {
  const auto [n, greatest] = GetParam();
  const Point corner{1000, 2000};
  // The grid must extend past the largest reach, just under 41 for n = 4096, or no refused offset
  // would be tried along the axes.
  for (std::int32_t dy = -45; dy <= 45; ++dy) {
    for (std::int32_t dx = -45; dx <= 45; ++dx) {
      const bool expected = dx * dx + dy * dy <= greatest;
      ASSERT_EQ(WithinHitRadius(n, {corner.x + dx, corner.y + dy}, corner), expected)
          << "N " << n << " offset (" << dx << ", " << dy << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryTextureSize, HitRadius,
                         ::testing::Values(Reach{64, 0}, Reach{128, 1}, Reach{256, 6},
                                           Reach{512, 26}, Reach{1024, 104}, Reach{2048, 419},
                                           Reach{4096, 1677}));

struct CursorCase {
  std::int32_t n;
  std::int32_t cx, cy;  // client pointer
  SurfaceCursor expected;
};

TEST(SurfaceCursorReading, ScalesTheClientPointerAndIncludesTheEdges) {
  const CursorCase cases[] = {
      {256, 0, 0, {0, 0, true}},
      {256, 640, 480, {256, 256, true}},      // right and bottom edges are inside
      {256, 165, 123, {66, 65, true}},        // truncated: 66.0 and 65.6
      {4096, 639, 479, {4089, 4087, true}},   // products beyond 16 bits
      {64, 10, 10, {1, 1, true}},
      {256, 641, 100, {0, 0, false}},
      {256, 100, 481, {0, 0, false}},
      {256, -1, 100, {0, 0, false}},
  };
  for (const CursorCase& c : cases) {
    ScriptedWindowSystem::Script script;
    script.pointer = {{0, c.cx, c.cy, false}};
    ScriptedWindowSystem windows(script);
    windows.OpenWindow(1, 0, 0, 640, 480, kProgramWindowFlags, "Select");
    const SurfaceCursor got = ReadSurfaceCursor(windows, c.n);
    EXPECT_EQ(got.inside, c.expected.inside) << c.cx << "," << c.cy;
    // Position is compared only for a pointer inside; the zeros in the outside cases are not
    // checked.
    if (c.expected.inside) {
      EXPECT_EQ(got.x, c.expected.x) << c.cx << "," << c.cy << " N " << c.n;
      EXPECT_EQ(got.y, c.expected.y) << c.cx << "," << c.cy << " N " << c.n;
    }
  }
}

}  // namespace
}  // namespace texcut
