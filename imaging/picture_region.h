#pragma once

#include <cstdint>
#include <memory>

#include "imaging/source_image.h"

namespace texcut {

// Part of a picture, possibly at a fraction of its resolution: what the
// perspective mode reads when it needs less than the whole picture.
//
// The scaled picture is ceil(picture_width / scale) x ceil(picture_height /
// scale) pixels, its pixel k covering picture pixels [k * scale, (k + 1) *
// scale). A picture coordinate X (0 at the picture's left edge, pixel i
// centred at i + 0.5) is X / scale - left in region pixel coordinates (pixel
// j centred at j + 0.5), and likewise Y / scale - top.
//
// That mapping is exact for libjpeg's scaled IDCT: at 1/2, 1/4 and 1/8 it
// computes, per 8 x 8 block, the averages of the full-scale IDCT's outputs
// over scale x scale cells (at 1/8, the block's mean), so a region pixel is
// the box average of the picture pixels it spans, centred on the cell's
// centre, within rounding (against a box filter over djpeg's full decode of
// a 4:4:4 fixture: mean difference 0.5 levels, largest 3). Chroma adds no
// offset either: libjpeg takes chroma samples as centred between luma
// pixels, as JFIF has them, both in its upsampler's 3/4, 1/4 blend and when
// it decodes chroma with a larger IDCT instead of upsampling (4:2:0 from 1/2
// on); chroma is only softer than luma. Where the picture's size is not a
// multiple of `scale`, the last column or row also averages the encoder's
// padding beyond the edge (libjpeg's encoder repeats the edge pixels, which
// come back near, not equal, to them: within 6 levels on that fixture).
struct PictureRegion {
  std::unique_ptr<SourceImage> pixels;  // kBitmap, 0x00RRGGBB words
  std::int32_t picture_width = 0;       // the whole picture at full scale
  std::int32_t picture_height = 0;
  int scale = 1;  // 1, 2, 4 or 8: one region pixel spans `scale` picture pixels each way
  std::int32_t left = 0;  // where pixels' (0, 0) sits in the scaled picture's pixel grid
  std::int32_t top = 0;
};

}  // namespace texcut
