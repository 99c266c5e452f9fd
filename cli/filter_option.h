#pragma once

#include <optional>
#include <ostream>

#include "cli/arguments.h"
#include "rectify/resample_filter.h"

namespace texcut::cli {

// --filter clamped|lanczos3|mitchell into `filter` (left as it is without
// the option); the usage error's exit code, its message said, for another
// value.
std::optional<int> ApplyFilterOption(const Arguments& a, ResampleFilter& filter,
                                     std::ostream& err);

}  // namespace texcut::cli
