#pragma once

#include <array>

namespace texcut {

// A point in picture coordinates, in pixels: (0, 0) is the top-left corner
// of the top-left pixel, so pixel (i, j) has its centre at (i + 0.5, j + 0.5)
// and a W x H picture ends at (W, H).
struct PointF {
  double x = 0;
  double y = 0;
  friend constexpr bool operator==(const PointF&, const PointF&) = default;
};

// The marked surface: P1 top left, P2 top right, P3 bottom right, P4 bottom
// left, in picture coordinates.
struct Quad {
  std::array<PointF, 4> p;
  friend constexpr bool operator==(const Quad&, const Quad&) = default;
};

// The whole of a W x H area as a quad: 0,0 W,0 W,H 0,H.
constexpr Quad WholeQuad(double width, double height) {
  return Quad{{PointF{0, 0}, PointF{width, 0}, PointF{width, height}, PointF{0, height}}};
}

}  // namespace texcut
