#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/surface_view.h"

namespace texcut {

enum class ImageFileFormat { kBmp, kPng, kTga };

// The format a file name asks for by its extension (".bmp", ".png" or ".tga",
// in any case); nothing for any other name.
std::optional<ImageFileFormat> FormatFromPath(std::string_view path);

// The extensions FormatFromPath knows, for messages: ".bmp, .png, .tga".
std::string_view KnownExtensions();

// Writes the surface in `format` (BMP through WriteSurfaceBmp). The file
// appears whole or not at all. On failure returns false and, when `error` is
// given, says why there.
bool WriteImageFile(const SurfaceView& surface, const char* path, ImageFileFormat format,
                    std::string* error = nullptr);

// Whether the writers can read the surface's pixels (what WriteSurfaceBmp
// reads); when not, says so in `error` if given.
bool CanWriteSurface(const SurfaceView& surface, std::string* error);

}  // namespace texcut
