/*
 * Checks the normal options and turns a height plane into unit normals. The left and right
 * neighbours of each column are looked up once and shared by all rows; threads then fill separate
 * rows of the three axis planes from 3 x 3 height differences.
 */
#include "finish/normal_map.h"

#include <cmath>

#include "base/parallel.h"

namespace texcut {

std::optional<std::string> CheckNormalOptions(const NormalOptions& options) {
  // Negating the comparison refuses NaN as well as negative numbers; infinity needs the second
  // test.
  if (!(options.strength >= 0) || !std::isfinite(options.strength))
    return "normal strength: must be a number of at least 0";
  return std::nullopt;
}

NormalMap ComputeNormals(const MapPlane& height, const NormalOptions& options) {
  const std::int32_t w = height.width, h = height.height;
  NormalMap normals{MapPlane(w, h), MapPlane(w, h), MapPlane(w, h)};
  // Slopes per texel are the Sobel sums over 8; rows run down the picture,
  // so an up-pointing y takes the slope down the rows as it is.
  const float gain = options.strength / 8.0f;
  const float y_sign = options.y == NormalY::kUp ? 1.0f : -1.0f;
  std::vector<std::int32_t> left(w), right(w);
  for (std::int32_t x = 0; x < w; ++x) {
    left[x] = EdgeIndex(x - 1, w, options.edges);
    right[x] = EdgeIndex(x + 1, w, options.edges);
  }
  ParallelRange(h, 16, [&](std::int64_t begin, std::int64_t end) {
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      const float* up = height.row(EdgeIndex(y - 1, h, options.edges));
      const float* mid = height.row(y);
      const float* down = height.row(EdgeIndex(y + 1, h, options.edges));
      float* nx = normals.x.row(y);
      float* ny = normals.y.row(y);
      float* nz = normals.z.row(y);
      for (std::int32_t x = 0; x < w; ++x) {
        const std::int32_t l = left[x], r = right[x];
        // The weights 1, 2, 1 sum to 4 and the columns lie two texels apart, hence the 8 in the
        // gain: a rise of 0.1 per texel gives dx = 0.8, and at strength 6 vx = -0.6.
        const float dx = (up[r] + 2 * mid[r] + down[r]) - (up[l] + 2 * mid[l] + down[l]);
        const float dy = (down[l] + 2 * down[x] + down[r]) - (up[l] + 2 * up[x] + up[r]);
        const float vx = -gain * dx;
        const float vy = y_sign * gain * dy;
        // The 1 is z before scaling, so the root is never below 1 and flat ground gives (0, 0, 1).
        const float inverse = 1.0f / std::sqrt(vx * vx + vy * vy + 1.0f);
        nx[x] = vx * inverse;
        ny[x] = vy * inverse;
        nz[x] = inverse;
      }
    }
  });
  return normals;
}

}  // namespace texcut
