#pragma once

#include <cstdint>
#include <utility>

#include "rectify/rectified_image.h"

namespace texcut::test {

// Bricks under a gradient: light to even out, a structure to tile and
// relief for the maps to find.
inline RectifiedImage Bricks(std::int32_t w, std::int32_t h) {
  auto image = RectifiedImage::Create(w, h);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      const bool mortar = y % 15 < 2 || (x + (y / 15 % 2) * 11) % 22 < 2;
      const double light = 0.45 + 0.5 * x / w;
      const auto v = static_cast<std::uint32_t>((mortar ? 230 : 150 + (x * 7 + y * 13) % 40) * light);
      image->row(y)[x] = v << 16 | (v * 3 / 4) << 8 | v / 2;
    }
  }
  return std::move(*image);
}

}  // namespace texcut::test
