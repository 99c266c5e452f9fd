#pragma once

#include <string>

namespace texcut {

// `texcut --precise [PICTURE]`: asks for a picture when none is named, then
// runs the precise editor until it is left. GTK must be initialised. The
// exit code: 0, or 1 when the picture cannot be read.
int RunPreciseProgram(const std::string& picture);

}  // namespace texcut
