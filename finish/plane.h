#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace texcut {

// One channel of floats, W x H, rows top to bottom: what the light steps
// filter (logarithms, estimates, filter sums).
struct Plane {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<float> values;

  Plane() = default;
  Plane(std::int32_t w, std::int32_t h)
      : width(w), height(h), values(static_cast<std::size_t>(w) * h) {}
  float* row(std::int32_t y) { return values.data() + static_cast<std::size_t>(y) * width; }
  const float* row(std::int32_t y) const {
    return values.data() + static_cast<std::size_t>(y) * width;
  }
  float& at(std::int32_t x, std::int32_t y) { return row(y)[x]; }
  float at(std::int32_t x, std::int32_t y) const { return row(y)[x]; }
};

}  // namespace texcut
