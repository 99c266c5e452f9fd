#pragma once

#include <string>

namespace texcut {

struct PreciseProgramOptions {
  // A picture, or a corner file (NAME.texcut.json) to go on editing; an open
  // dialog asks when empty.
  std::string open;
  // Saves write the corner file beside the texture (the window can turn it off).
  bool corner_file = true;
};

// `texcut --precise [--no-job-file] [PICTURE | FILE.texcut.json]`: asks for a
// picture when none is named, then runs the precise editor until it is left.
// GTK must be initialised. The exit code: 0, or 1 when the picture or the
// corner file cannot be read.
int RunPreciseProgram(const PreciseProgramOptions& options);

}  // namespace texcut
