#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace texcut {

// Read access to a surface's pixels: rows top to bottom, `pitch` bytes apart.
// Depth 16 is 5-6-5; depths 24 and 32 start each pixel with blue, green, red.
// Any other depth is read through `get_pixel`, which gives 0x00BBGGRR at
// (x, y); without it such a surface cannot be read.
struct SurfaceView {
  const std::uint8_t* pixels = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::ptrdiff_t pitch = 0;
  int depth = 0;
  std::function<std::uint32_t(std::int32_t x, std::int32_t y)> get_pixel;
};

}  // namespace texcut
