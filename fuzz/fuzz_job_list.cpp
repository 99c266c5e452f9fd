// The batch's JSON Lines reader: the bytes as a list of jobs in a file, each
// line a corner file, then the clash checks over the jobs read (which only
// look the paths up). Every job read is a cut or a reason, named by its line.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "app/job_list.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  texcut::fuzz::InputFile input(data, size);
  if (!input) return 0;
  std::istringstream unused;
  auto read = texcut::ReadJobList(input.path(), unused);
  auto* entries = std::get_if<std::vector<texcut::BatchEntry>>(&read);
  if (entries == nullptr) return 0;
  const std::string prefix = std::string(input.path()) + ":";
  for (const texcut::BatchEntry& e : *entries) {
    if (e.cut.has_value() == !e.error.empty()) __builtin_trap();
    if (e.source.rfind(prefix, 0) != 0) __builtin_trap();
  }
  texcut::MarkOutputClashes(*entries);
  for (const texcut::BatchEntry& e : *entries) {
    if (!e.cut && e.error.empty()) __builtin_trap();
  }
  return 0;
}
