#pragma once

#include <functional>
#include <ostream>

#include "base/stop_request.h"
#include "cli/arguments.h"

namespace texcut::cli {

// Whether an extract command line reads or writes a corner file.
bool UsesCornerFile(const Arguments& a);

// `extract ... --write-job FILE` and `extract --job FILE [OUT] [overrides]`.
// `plain_extract` runs an extract command line without corner files, as
// the program always has; a cut it makes is then written down as FILE.
// `stop` ends a projective cut under way, unwritten.
int ExtractWithCornerFile(Arguments a, std::ostream& err,
                          const std::function<int(const Arguments&)>& plain_extract,
                          StopRequest stop = {});

}  // namespace texcut::cli
