#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace texcut::cli {

// The environment variable that chooses the pool's size when the command
// line does not.
inline constexpr const char* kThreadsVariable = "TEXCUT_THREADS";

// The number of threads a command is to use: `option` (the value of
// --threads) when given, else TEXCUT_THREADS when set, else 0 for every
// core. Nothing, with the usage error printed and `code` set, when the
// value is no thread count.
std::optional<int> ChosenThreads(const std::optional<std::string>& option, std::ostream& err,
                                 int& code);

}  // namespace texcut::cli
