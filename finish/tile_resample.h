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

// A tile brought to `width` x `height` the same way along both axes, so
// that it still tiles: the plain change of size `finish --size` makes.
LinearTexture ResampleTile(const LinearTexture& texture, std::int32_t width, std::int32_t height);

}  // namespace texcut
