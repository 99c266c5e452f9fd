#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace texcut::cli {

// Exit codes of the command-line program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the job could not be done
inline constexpr int kExitUsage = 2;    // the command line was wrong

// Runs the program on its arguments (without the program name); messages go
// to `err`, normal output to `out`.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace texcut::cli
