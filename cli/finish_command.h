#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "cli/arguments.h"
#include "finish/finishing.h"
#include "base/stop_request.h"

namespace texcut::cli {

// Whether the command line names a finishing step's option.
bool HasFinishOptions(const Arguments& a);

// --light flat|keep-colour, --light-scale PX and --tile into `finish` (the others
// left as they are); false with the message when a value is wrong or
// --light-scale comes without a light to scale.
bool ParseFinishOptions(const Arguments& a, FinishOptions& finish, std::string& error);

// `finish IN OUT [--light ...] [--light-scale PX] [--tile] [--size ...] [--maps ...] ...`.
int FinishCommand(const Arguments& a, std::ostream& err, StopRequest stop);

}  // namespace texcut::cli
