#include "imaging/orientation.h"

#include <algorithm>
#include <cstring>

#include "base/parallel.h"

namespace texcut {

namespace {

// Where the upright pixel (x, y) comes from in the stored picture, as a
// start and the steps along the upright row and column: every orientation
// is a walk over the stored pixels with constant strides.
struct Walk {
  std::int64_t origin;  // stored index of upright pixel (0, 0)
  std::int64_t step_x;  // stored index change per upright column
  std::int64_t step_y;  // ... per upright row
};

Walk WalkFor(int orientation, std::int64_t w, std::int64_t h) {
  switch (orientation) {
    case 2: return {w - 1, -1, w};                  // mirrored left to right
    case 3: return {w * h - 1, -1, -w};             // half round
    case 4: return {(h - 1) * w, 1, -w};            // mirrored top to bottom
    case 5: return {0, w, 1};                       // transposed
    case 6: return {(h - 1) * w, -w, 1};            // quarter clockwise
    case 7: return {w * h - 1, -w, -1};             // other diagonal
    case 8: return {w - 1, w, -1};                  // quarter anticlockwise
    default: return {0, 1, w};
  }
}

// Upright rows are made in bands of this many, column tiles of this width,
// so that a quarter turn reads each stored row's cache lines once per band.
constexpr std::int32_t kTile = 64;

}  // namespace

std::unique_ptr<SourceImage> Reorient(const SourceImage& stored, int orientation) {
  const auto size = OrientedSize(stored.width(), stored.height(),
                                 ValidOrientation(orientation) ? orientation : 1);
  const std::int32_t width = size.first, height = size.second;
  auto upright = SourceImage::Create(stored.kind(), width, height);
  if (!upright) return nullptr;
  const Walk walk = WalkFor(orientation, stored.width(), stored.height());
  const std::uint32_t* const src = stored.pixels();
  ParallelRange((height + kTile - 1) / kTile, 1, [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t band = first; band < last; ++band) {
      const auto y0 = static_cast<std::int32_t>(band * kTile);
      const std::int32_t y1 = std::min(height, y0 + kTile);
      for (std::int32_t x0 = 0; x0 < width; x0 += kTile) {
        const std::int32_t x1 = std::min(width, x0 + kTile);
        for (std::int32_t y = y0; y < y1; ++y) {
          std::uint32_t* out = upright->row(y);
          std::int64_t at = walk.origin + walk.step_y * y + walk.step_x * x0;
          for (std::int32_t x = x0; x < x1; ++x, at += walk.step_x) out[x] = src[at];
        }
      }
    }
  });
  return upright;
}

}  // namespace texcut
