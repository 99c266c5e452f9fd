/*
 * Filters a plane with a 3 x 3 median. Each pixel's neighbours are copied into a small array that
 * a fixed exchange network partly sorts; the result goes to a separate plane, so rows can run in
 * parallel without reading each other's output.
 */
#include "finish/median3.h"

#include <algorithm>
#include <utility>

#include "base/parallel.h"

namespace texcut {

namespace {

inline void Order(float& a, float& b) {
  const float lo = std::min(a, b);
  b = std::max(a, b);
  a = lo;
}

// The median of nine by a network of 19 exchanges (Paeth's): no branches.
inline float MedianOfNine(float p[9]) {
  // The first three lines sort each triple; the rest leave the largest minimum in p[6], the median
  // of the middles in p[4] and the smallest maximum in p[2], then take the median of those three.
  Order(p[1], p[2]); Order(p[4], p[5]); Order(p[7], p[8]);
  Order(p[0], p[1]); Order(p[3], p[4]); Order(p[6], p[7]);
  Order(p[1], p[2]); Order(p[4], p[5]); Order(p[7], p[8]);
  Order(p[0], p[3]); Order(p[5], p[8]); Order(p[4], p[7]);
  Order(p[3], p[6]); Order(p[1], p[4]); Order(p[2], p[5]);
  Order(p[4], p[7]); Order(p[4], p[2]); Order(p[6], p[4]);
  Order(p[4], p[2]);
  return p[4];
}

}  // namespace

Plane Median3(const Plane& in) {
  Plane out(in.width, in.height);
  const std::int32_t w = in.width;
  ParallelRange(in.height, 16, [&](std::int64_t begin, std::int64_t end) {
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      const float* rows[3] = {in.row(std::max(0, y - 1)), in.row(y), in.row(std::min(in.height - 1, y + 1))};
      float* dst = out.row(y);
      for (std::int32_t x = 0; x < w; ++x) {
        const std::int32_t l = std::max(0, x - 1), r = std::min(w - 1, x + 1);
        float p[9];
        for (int k = 0; k < 3; ++k) {
          p[3 * k] = rows[k][l];
          p[3 * k + 1] = rows[k][x];
          p[3 * k + 2] = rows[k][r];
        }
        dst[x] = MedianOfNine(p);
      }
    }
  });
  return out;
}

}  // namespace texcut
