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
// That mapping has no offset for libjpeg's scaled IDCT: producing 8 / scale
// samples per 8 x 8 block from the block's lowest frequencies, its basis
// functions are the full 8-point ones evaluated exactly at the centres of
// the scale x scale cells. The values are the block's low-pass picture at
// those points, not box averages of the cells (at scale 8, the block's mean).
// Chroma adds no offset either: the upsampler's 3/4, 1/4 weights (and the
// larger chroma IDCT libjpeg uses instead of upsampling at scales 2 to 8)
// take chroma samples as centred between luma pixels, as JFIF has them. Only
// where the picture's size is not a multiple of `scale` does the last column
// or row cover the remaining picture pixels plus the encoder's replicated
// edge, i.e. the picture extended by its edge pixels.
struct PictureRegion {
  std::unique_ptr<SourceImage> pixels;  // kBitmap, 0x00RRGGBB words
  std::int32_t picture_width = 0;       // the whole picture at full scale
  std::int32_t picture_height = 0;
  int scale = 1;  // 1, 2, 4 or 8: one region pixel spans `scale` picture pixels each way
  std::int32_t left = 0;  // where pixels' (0, 0) sits in the scaled picture's pixel grid
  std::int32_t top = 0;
};

}  // namespace texcut
