#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace texcut {

// One channel of a material map: W x H floats, rows top to bottom.
struct MapPlane {
  MapPlane() = default;
  // Width and height must be positive; throws std::bad_alloc when the memory
  // is not there.
  MapPlane(std::int32_t w, std::int32_t h)
      : width(w), height(h), values(static_cast<std::size_t>(w) * h) {}

  std::size_t pixels() const { return values.size(); }
  float* row(std::int32_t y) { return values.data() + static_cast<std::size_t>(y) * width; }
  const float* row(std::int32_t y) const {
    return values.data() + static_cast<std::size_t>(y) * width;
  }
  float& at(std::int32_t x, std::int32_t y) { return row(y)[x]; }
  float at(std::int32_t x, std::int32_t y) const { return row(y)[x]; }

  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<float> values;
};

// How a filter reads past an edge: the edge texel repeated, or the texel on
// the other side, for a texture that tiles (then what comes out tiles too).
enum class EdgeMode { kClamp, kWrap };

// The index `i` (any integer) stands for in a line of `n` texels.
inline std::int32_t EdgeIndex(std::int64_t i, std::int32_t n, EdgeMode mode) {
  if (mode == EdgeMode::kWrap) {
    const std::int64_t m = i % n;
    return static_cast<std::int32_t>(m < 0 ? m + n : m);
  }
  return static_cast<std::int32_t>(i < 0 ? 0 : (i >= n ? n - 1 : i));
}

}  // namespace texcut
