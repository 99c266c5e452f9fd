#pragma once

// The picture and quad the resampling benchmarks cut: 6000 x 4000 pixels in
// memory, and the slanted quad of bench/extract_bench.sh.
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "rectify/quad.h"

namespace texcut::bench {

inline constexpr int kWidth = 6000, kHeight = 4000;
inline const Quad kQuad{{PointF{1200, 571.4}, PointF{5000, 1000}, PointF{5333.3, 3200}, PointF{750, 3600}}};

// Smooth structure with noise on top, like a photo's texture.
inline const std::vector<std::uint32_t>& Picture() {
  static const std::vector<std::uint32_t> pixels = [] {
    std::vector<std::uint32_t> p(static_cast<std::size_t>(kWidth) * kHeight);
    std::mt19937 rng(1);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const unsigned n = rng() & 0x1F1F1F;
        p[static_cast<std::size_t>(y) * kWidth + x] =
            ((x * 7 + y * 3) & 0xFF) << 16 | ((x ^ y) & 0xFF) << 8 | ((x * y >> 6) & 0xFF) | n;
      }
    }
    return p;
  }();
  return pixels;
}

}  // namespace texcut::bench
