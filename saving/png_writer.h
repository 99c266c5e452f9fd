#pragma once

#include <string>

#include "base/surface_view.h"

namespace texcut {

// Writes the surface as an 8-bit RGB PNG file, without alpha and not
// interlaced. The file appears whole or not at all, like WriteSurfaceBmp's.
// On failure returns false and, when `error` is given, says why there.
bool WriteSurfacePng(const SurfaceView& surface, const char* path, std::string* error = nullptr);

}  // namespace texcut
