#pragma once

#include <string>

#include "app/precise/precise_editor.h"

namespace texcut {

// The status line under the picture: the corners in picture pixels, the
// surface's estimated width : height and where it came from, the output size
// (or why there is none), the largest useful size, and the last notice.
std::string FormatStatus(const PreciseEditor& editor);

}  // namespace texcut
