#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "saving/float_planes.h"

namespace texcut {

// Writes the planes as an OpenEXR file of half floats, losslessly (ZIP)
// compressed: three planes as the channels R, G, B (linear light for a
// colour texture; a normal map's x, y, z as they are, -1..1), one plane as
// the luminance channel Y. The file appears whole or not at all. On failure
// returns false and, when `error` is given, says why there.
bool WriteExr(const FloatPlanes& planes, const char* path, std::string* error = nullptr);

// The same file's bytes, or nothing with the reason in `error`.
bool EncodeExr(const FloatPlanes& planes, std::vector<std::uint8_t>& bytes, std::string* error);

}  // namespace texcut
