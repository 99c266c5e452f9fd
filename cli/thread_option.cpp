/*
 * Settles a command's thread count from the option first and the environment second, sending
 * whichever it takes through the same parser.
 */
#include "cli/thread_option.h"

#include <cstdlib>

#include "base/worker_pool.h"
#include "cli/arguments.h"

namespace texcut::cli {

std::optional<int> ChosenThreads(const std::optional<std::string>& option, std::ostream& err,
                                 int& code) {
  const char* variable = std::getenv(kThreadsVariable);
  if (!option && variable == nullptr) return 0;
  // A malformed variable goes unnoticed while the option is given.
  const std::string text = option ? *option : std::string(variable);
  if (const auto threads = ParseThreadCount(text)) return *threads;
  code = UsageError(err, ThreadCountError(option ? "--threads" : kThreadsVariable, text));
  return std::nullopt;
}

}  // namespace texcut::cli
