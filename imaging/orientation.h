#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "imaging/source_image.h"

namespace texcut {

// The EXIF orientation values: how the stored pixels are turned to be seen
// upright. 1 is as stored; 2 mirrored left to right; 3 turned half round; 4
// mirrored top to bottom; 5 mirrored along the main diagonal (transposed);
// 6 turned a quarter clockwise; 7 mirrored along the other diagonal; 8
// turned a quarter anticlockwise.
inline constexpr int kOrientationAsStored = 1;

// Whether the value is one of the eight.
constexpr bool ValidOrientation(int orientation) { return orientation >= 1 && orientation <= 8; }
// Whether the upright picture has its width and height swapped (5 to 8).
constexpr bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The size of the upright picture of a stored width x height.
inline std::pair<std::int32_t, std::int32_t> OrientedSize(std::int32_t width, std::int32_t height,
                                                         int orientation) {
  if (OrientationSwapsSides(orientation)) return {height, width};
  return {width, height};
}

// The stored picture turned upright, of the same kind (an icon keeps its
// alpha). An invalid value or 1 gives a copy. nullptr without memory.
std::unique_ptr<SourceImage> Reorient(const SourceImage& stored, int orientation);

}  // namespace texcut
