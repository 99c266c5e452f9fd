#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace texcut {

// Samples of 16 bits in memory, host byte order: `height` rows of `width`
// pixels of `channels` samples (1 grey, or 3 red, green, blue), each row
// `stride` samples after the one above it (0: rows are packed).
struct Samples16View {
  const std::uint16_t* samples = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  int channels = 1;
  std::ptrdiff_t stride = 0;
};

// Writes the samples as a 16-bit grey or RGB PNG file (big-endian samples,
// as the format stores them), without alpha and not interlaced, deflated as
// WriteSurfacePng's. The file appears whole or not at all. On failure returns
// false and, when `error` is given, says why there.
bool WritePng16(const Samples16View& image, const char* path, std::string* error = nullptr);

}  // namespace texcut
