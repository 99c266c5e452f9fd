#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace texcut::cli {

class SignalWatch;

// `batch JOBS [options]` (the arguments after "batch"): makes every cut of a
// list of corner files, several at once, with a report on `out` (or a file)
// and its progress on `err`. `in` is read when JOBS is "-". A signal `watch`
// takes stops the batch: no more cuts start.
int Batch(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
          std::ostream& err, SignalWatch& watch);

}  // namespace texcut::cli
