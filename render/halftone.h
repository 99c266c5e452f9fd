#pragma once

#include <cstddef>
#include <cstdint>

#include "render/surface.h"

namespace texcut {

// Rows of 32-bit pixels to be drawn: 0x00RRGGBB when opaque, 0xAARRGGBB
// with straight alpha otherwise.
struct PixelRows {
  const std::uint32_t* pixels = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::ptrdiff_t stride = 0;  // in pixels
  bool has_alpha = false;
};

// Copies opaque rows at their own size with their top left at (x, y),
// clipped to the target, in the target's pixel format.
void CopyPixelRows(const PixelRows& source, Surface& target, std::int32_t x, std::int32_t y);

// Stretches the whole of `source` over (x, y, width, height) of `target`,
// clipped to it, by area averaging: every target pixel is the mean of the
// source pixels it covers, each weighted by the area it covers. The means are
// exact and rounded half up. Rows with alpha are averaged premultiplied and
// drawn over what the target holds (target = source * a + target * (1 - a)).
// A size that is not positive draws nothing. False, with nothing drawn, for
// a source too large to average exactly (beyond 2^40 pixels).
bool StretchPixelRows(const PixelRows& source, Surface& target, std::int32_t x, std::int32_t y,
                      std::int32_t width, std::int32_t height);

}  // namespace texcut
