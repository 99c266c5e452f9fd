/*
 * Parses --filter and writes the caller's filter only once the name is known, so an absent or
 * refused option leaves it untouched; nullopt means carry on.
 */
#include "cli/filter_option.h"

namespace texcut::cli {

std::optional<int> ApplyFilterOption(const Arguments& a, ResampleFilter& filter,
                                     std::ostream& err) {
  const auto it = a.options.find("--filter");
  if (it == a.options.end()) return std::nullopt;
  const auto parsed = ResampleFilterFromName(it->second);
  if (!parsed) {
    return UsageError(err, "invalid filter '" + it->second + "': use clamped, lanczos3 or mitchell");
  }
  filter = *parsed;
  return std::nullopt;
}

}  // namespace texcut::cli
