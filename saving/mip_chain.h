#pragma once

#include <cstdint>
#include <vector>

namespace texcut {

// One level of a mip chain: `channels` planes of W x H floats.
struct MipLevel {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::vector<float>> planes;
};

// How many levels a chain from W x H down to 1 x 1 has.
int MipLevelCount(std::int32_t width, std::int32_t height);

// The next level down: each side halved (rounded down, 1 at least), every
// plane filtered with a tent twice a texel of the new level wide, reading
// past the edges by repeating them or, for a tiling texture, wrapping
// around. Linear light in, linear light out: the caller filters colour
// before its sRGB encoding. The same bytes whatever the thread count.
MipLevel NextMipLevel(const MipLevel& level, bool wrap);

// Scales each texel's vector of planes 0..2 back to unit length, for
// normals after filtering; a vector of no length becomes (0, 0, 1).
void RenormaliseNormals(MipLevel& level);

}  // namespace texcut
