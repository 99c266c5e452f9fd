/*
 * Builds ever smaller copies of a picture and picks the one that suits a given zoom. The
 * constructor makes each level from the one before it until the longer side is short enough. Level
 * 0 borrows the caller's pixels, while the halved images are owned here.
 */
#include "app/precise/picture_pyramid.h"

#include <algorithm>
#include <new>

#include "base/parallel.h"

namespace texcut {

namespace {

// The mean of four pixels per channel, rounded: red and blue share a word in
// 16-bit lanes, four 8-bit values summing to at most 1020 in each.
inline std::uint32_t Mean4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  // The added 2 in each lane is half the divisor: a sum of 5 gives 1, a sum of 6 gives 2.
  const std::uint32_t rb = (a & 0xFF00FF) + (b & 0xFF00FF) + (c & 0xFF00FF) + (d & 0xFF00FF) +
                           0x020002;
  const std::uint32_t g = (a & 0xFF00) + (b & 0xFF00) + (c & 0xFF00) + (d & 0xFF00) + 0x200;
  // The shift drops red's two low bits into the lane below, so the masks must come after it.
  return ((rb >> 2) & 0xFF00FF) | ((g >> 2) & 0xFF00);
}

std::unique_ptr<SourceImage> Halve(const PyramidLevel& from) {
  const std::int32_t w = (from.width + 1) / 2, h = (from.height + 1) / 2;
  auto half = SourceImage::Create(SourceKind::kBitmap, w, h);
  if (!half) throw std::bad_alloc();
  SourceImage& out = *half;
  ParallelRange(h, 64, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t y = begin; y < end; ++y) {
      const std::uint32_t* r0 = from.pixels + 2 * y * from.stride;
      const std::uint32_t* r1 = 2 * y + 1 < from.height ? r0 + from.stride : r0;
      std::uint32_t* o = out.row(static_cast<std::int32_t>(y));
      const std::int32_t pairs = from.width / 2;
      for (std::int32_t x = 0; x < pairs; ++x) {
        o[x] = Mean4(r0[2 * x], r0[2 * x + 1], r1[2 * x], r1[2 * x + 1]);
      }
      // At width 5 there are two pairs but three output pixels; the third averages column 4.
      if (pairs < w) {
        const std::int32_t x = from.width - 1;
        o[pairs] = Mean4(r0[x], r0[x], r1[x], r1[x]);
      }
    }
  });
  return half;
}

}  // namespace

PicturePyramid::PicturePyramid(const SourceImage& picture) {
  levels_.push_back({picture.pixels(), picture.width(), picture.height(), picture.width(), 1});
  // 2000 x 1000 gives 1000 x 500 and 500 x 250, with scales 1, 2 and 4.
  while (std::max(levels_.back().width, levels_.back().height) > kPyramidSmallest) {
    owned_.push_back(Halve(levels_.back()));
    const SourceImage& s = *owned_.back();
    levels_.push_back({s.pixels(), s.width(), s.height(), s.width(), levels_.back().scale * 2});
  }
}

const PyramidLevel& PicturePyramid::LevelFor(double picture_pixels) const {
  // With scales 1, 2 and 4, a request for 3 gets scale 2; below 2 it stays at level 0.
  int k = 0;
  while (k + 1 < levels() && levels_[k + 1].scale <= picture_pixels) ++k;
  return levels_[k];
}

}  // namespace texcut
