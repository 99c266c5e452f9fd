#include "cli/finish_command.h"

#include "app/file_identity.h"
#include "app/finish_file.h"
#include "saving/image_file.h"
#include "cli/commands.h"
#include "saving/temporary_name.h"

namespace texcut::cli {

bool HasFinishOptions(const Arguments& a) {
  return a.options.count("--light") > 0 || a.options.count("--light-scale") > 0;
}

bool ParseFinishOptions(const Arguments& a, FinishOptions& finish, std::string& error) {
  if (auto it = a.options.find("--light"); it != a.options.end()) {
    const auto mode = ParseLightMode(it->second);
    if (!mode || *mode == LightMode::kAsShot) {
      error = "invalid light '" + it->second + "': use flat or keep-colour";
      return false;
    }
    finish.light = *mode;
  }
  if (auto it = a.options.find("--light-scale"); it != a.options.end()) {
    const auto px = ParseInt(it->second);
    if (!px || *px < kMinLightScale || *px > kMaxLightScale) {
      error = "invalid light scale '" + it->second + "': give pixels, " +
              std::to_string(kMinLightScale) + " to " + std::to_string(kMaxLightScale);
      return false;
    }
    finish.light_scale = *px;
  }
  if (finish.light_scale > 0 && finish.light == LightMode::kAsShot) {
    error = "--light-scale needs --light flat or --light keep-colour";
    return false;
  }
  return true;
}

int FinishCommand(const Arguments& a, std::ostream& err, StopRequest stop) {
  for (const auto& [name, value] : a.options) {
    if (name != "--light" && name != "--light-scale") {
      return UsageError(err, "finish takes --light, --light-scale and --threads only");
    }
  }
  if (a.operands.size() != 2) return UsageError(err, "finish needs IN and OUT");
  FinishJob job;
  job.input = a.operands[0];
  job.output = a.operands[1];
  if (std::string why; !ParseFinishOptions(a, job.finish, why)) return UsageError(err, why);
  if (!job.finish.any()) return UsageError(err, "finish needs a step: --light flat or --light keep-colour");
  if (!FormatFromPath(job.output)) {
    return UsageError(err, "unknown output type '" + job.output + "': use " + std::string(KnownExtensions()));
  }
  if (!CheckReadable(job.input, err)) return kExitFailure;
  if (auto clash = FirstClash({{"the picture", job.input}}, {{"the output", job.output}})) {
    return UsageError(err, *clash);
  }
  RemoveDeadTemporaries(FolderOf(job.output));
  const FinishResult r = RunFinishFile(job, stop);
  if (!r.warning.empty()) err << kProgram << ": warning: " << r.warning << "\n";
  switch (r.status) {
    case FinishStatus::kOk: return kExitOk;
    // The output's type was checked above: what is left is the texture's
    // own (too small), no fault of the command line.
    default: return Failure(err, r.message);
  }
}

}  // namespace texcut::cli
