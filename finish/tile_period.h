#pragma once

#include <vector>

#include "finish/texture.h"

namespace texcut {

// The periods of a texture's structure along x and along y (brick length,
// courses, plank width, a pattern's repeat), in pixels, found from the
// autocorrelation of its luminance detail: first the fundamental, then the
// other clear repeats, strongest first; none on an axis with no clear
// repetition (stone, moss).
struct TexturePeriod {
  std::vector<double> x;
  std::vector<double> y;
};

TexturePeriod FindTexturePeriod(const LinearTexture& texture);

}  // namespace texcut
