#pragma once

#include <ostream>

#include "cli/arguments.h"

namespace texcut::cli {

// `extract ... --mapping projective` (the mapping option already taken out).
int ProjectiveExtract(const Arguments& a, std::ostream& err);

// `measure IN [--corners ...]`: one fact a line on `out`.
int Measure(const Arguments& a, std::ostream& out, std::ostream& err);

}  // namespace texcut::cli
