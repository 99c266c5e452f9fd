#pragma once

#include "finish/texture.h"

namespace texcut {

// The period of a texture's structure along x and along y (brick length,
// courses, plank width), in pixels, found from the autocorrelation of its
// luminance detail; 0 on an axis with no clear repetition (stone, moss).
struct TexturePeriod {
  double x = 0;
  double y = 0;
};

TexturePeriod FindTexturePeriod(const LinearTexture& texture);

}  // namespace texcut
