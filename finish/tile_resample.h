#pragma once

#include <cstdint>

#include "finish/texture.h"

namespace texcut {

// `texture` with rows and columns swapped, so that a step along x serves y.
LinearTexture Transposed(const LinearTexture& texture);

// Each row of a texture that repeats along x, resampled from its width to
// `width` columns (Lanczos, three lobes, widened when it shrinks), wrapping
// around: the result repeats along x too. Linear light.
LinearTexture ResampleRowsPeriodic(const LinearTexture& texture, std::int32_t width);

}  // namespace texcut
