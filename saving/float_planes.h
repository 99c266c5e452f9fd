#pragma once

#include <cstdint>

namespace texcut {

// What the float writers read: `channels` planes (1 or 3) of W x H floats
// each, rows top to bottom with no padding. The planes stay the caller's.
struct FloatPlanes {
  std::int32_t width = 0;
  std::int32_t height = 0;
  int channels = 0;
  const float* plane[3] = {nullptr, nullptr, nullptr};
};

}  // namespace texcut
