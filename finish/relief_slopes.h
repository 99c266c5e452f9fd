#pragma once

#include <cstdint>
#include <vector>

#include "finish/map_plane.h"

namespace texcut {

// The slopes of a height plane per texel, as the normal map takes them: a
// Sobel filter over the 3 x 3 texels around, its sums over 8, read past the
// edges as the edge mode says. Rows run down the picture, so `down` is the
// rise towards the next row.
class ReliefSlopes {
 public:
  ReliefSlopes(const MapPlane& height, EdgeMode edges) : height_(height), edges_(edges) {
    left_.resize(height.width);
    right_.resize(height.width);
    for (std::int32_t x = 0; x < height.width; ++x) {
      left_[x] = EdgeIndex(x - 1, height.width, edges);
      right_[x] = EdgeIndex(x + 1, height.width, edges);
    }
  }

  // The three rows around row `y`, for Across and Down.
  struct Rows {
    const float* up;
    const float* mid;
    const float* down;
  };
  Rows RowsAround(std::int32_t y) const {
    return {height_.row(EdgeIndex(y - 1, height_.height, edges_)), height_.row(y),
            height_.row(EdgeIndex(y + 1, height_.height, edges_))};
  }

  // Eight times the rise per texel to the right of texel x, and down the
  // picture.
  float Across(const Rows& r, std::int32_t x) const {
    const std::int32_t l = left_[x], rr = right_[x];
    return (r.up[rr] + 2 * r.mid[rr] + r.down[rr]) - (r.up[l] + 2 * r.mid[l] + r.down[l]);
  }
  float Down(const Rows& r, std::int32_t x) const {
    const std::int32_t l = left_[x], rr = right_[x];
    return (r.down[l] + 2 * r.down[x] + r.down[rr]) - (r.up[l] + 2 * r.up[x] + r.up[rr]);
  }

 private:
  const MapPlane& height_;
  EdgeMode edges_;
  std::vector<std::int32_t> left_, right_;
};

}  // namespace texcut
