#pragma once

#include <cstdint>

#include "base/geometry.h"

namespace texcut {

// The four corners of the marked region in display-surface pixels:
// P1 top left, P2 top right, P3 bottom right, P4 bottom left.
struct CornerSet {
  Point p1, p2, p3, p4;
  friend constexpr bool operator==(const CornerSet&, const CornerSet&) = default;
};

// The centred square of half the edge length that the editor starts with.
constexpr CornerSet InitialCornerSet(std::int32_t n) {
  const std::int32_t lo = n / 2 - n / 4;
  const std::int32_t hi = n / 2 + n / 4;
  return {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
}

}  // namespace texcut
