#pragma once

#include <memory>

#include "imaging/source_image.h"

namespace texcut {

// The desktop's own loader for Windows bitmap and icon files.

// A "BM" file as an opaque bitmap at the file's own size; nullptr when the
// loader refuses the file.
std::unique_ptr<SourceImage> LoadBitmapFile(const char* path);

// An icon (or cursor) file as an icon: its largest, deepest image with its
// transparency; nullptr when the file is not one.
std::unique_ptr<SourceImage> LoadIconFile(const char* path);

}  // namespace texcut
