#include "rectify/quad_check.h"

#include <array>
#include <cmath>

namespace texcut {

namespace {

// Built by appending: GCC 12 warns falsely (-Wrestrict) on a literal plus a
// temporary string in optimised builds.
std::string Name(int i) {
  std::string name = "P";
  name += std::to_string(i + 1);
  return name;
}

double Cross(PointF o, PointF a, PointF b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

double Distance(PointF a, PointF b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Below this sine of the angle between two sides, a corner counts as lying
// on the line through its neighbours: the mapping would need a vanishing
// point inside the picture's reach and the output would be mostly smear.
constexpr double kMinSine = 1e-6;

}  // namespace

std::optional<std::string> CheckQuad(const Quad& quad) {
  const auto& p = quad.p;
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(p[i].x) || !std::isfinite(p[i].y)) {
      return "corner " + Name(i) + " is not a finite number";
    }
  }
  // The turn at each corner, from the side arriving to the side leaving,
  // against the lengths of those sides, so that the tests do not depend on
  // the picture's scale.
  std::array<double, 4> turns{};
  int flat = 0, positive = 0;
  for (int i = 0; i < 4; ++i) {
    const PointF before = p[(i + 3) % 4], at = p[i], after = p[(i + 1) % 4];
    turns[i] = Cross(before, at, after);
    // Coordinates so large that their products overflow cannot be mapped
    // with any precision either.
    if (!std::isfinite(turns[i] * kMinSine * Distance(before, at) * Distance(at, after))) {
      return std::string("the corners lie too far apart to be mapped");
    }
    const bool on_line = !(std::abs(turns[i]) > kMinSine * Distance(before, at) * Distance(at, after));
    if (on_line) turns[i] = 0;
    flat += on_line;
    positive += turns[i] > 0;
  }
  if (flat == 4) return std::string("the corners enclose no area");
  for (int i = 0; i < 4; ++i) {
    if (turns[i] == 0) {
      return "corners " + Name((i + 3) % 4) + ", " + Name(i) + " and " + Name((i + 1) % 4) +
             " lie on one line";
    }
  }
  if (positive == 2) return std::string("the outline P1-P2-P3-P4 crosses itself");
  if (positive == 1 || positive == 3) {
    // The odd corner out is where the outline bends inwards.
    for (int i = 0; i < 4; ++i) {
      if ((turns[i] > 0) == (positive == 1)) return "the outline is concave at " + Name(i);
    }
  }
  return std::nullopt;
}

}  // namespace texcut
