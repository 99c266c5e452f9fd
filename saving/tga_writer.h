#pragma once

#include <string>

#include "base/surface_view.h"

namespace texcut {

// Writes the surface as an uncompressed true-colour TGA file (image type 2,
// 24 bits, rows from the bottom up, no image ID), which every TGA reader
// takes. The file appears whole or not at all, like WriteSurfaceBmp's. On
// failure returns false and, when `error` is given, says why there.
bool WriteSurfaceTga(const SurfaceView& surface, const char* path, std::string* error = nullptr);

}  // namespace texcut
