/*
 * Turns a finish command line into a FinishJob and runs it. Option names are vetted first, then
 * their values are parsed into the job, and last the output type, the planned files, the input and
 * path clashes are checked. The first check to fail sets the message and exit code, and all of
 * them come before anything is removed or written. The option helpers outside the unnamed
 * namespace also serve extract, which lays them over settings it already holds.
 */
#include "cli/finish_command.h"

#include <variant>

#include "app/file_identity.h"
#include "app/finish_file.h"
#include "app/job_list.h"
#include "app/output_size.h"
#include "finish/tiling.h"
#include "saving/image_file.h"
#include "cli/commands.h"
#include "cli/material_options.h"
#include "saving/temporary_name.h"

namespace texcut::cli {

bool HasFinishOptions(const Arguments& a) {
  return a.options.count("--light") > 0 || a.options.count("--light-scale") > 0 ||
         a.options.count("--tile") > 0;
}

// On false, `finish` may be half changed: a good --light is stored before a bad --light-scale is
// refused. Callers have to drop the settings then.
bool ParseFinishOptions(const Arguments& a, FinishOptions& finish, std::string& error) {
  if (auto it = a.options.find("--light"); it != a.options.end()) {
    const auto mode = ParseLightMode(it->second);
    // kAsShot is refused along with unknown names, since it stands for no light step, as the
    // --light-scale test below shows.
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
  // Tests the merged settings, not the options given: --light-scale alone passes when `finish`
  // came in with a light already set.
  if (finish.light_scale > 0 && finish.light == LightMode::kAsShot) {
    error = "--light-scale needs --light flat or --light keep-colour";
    return false;
  }
  if (a.options.count("--tile")) finish.tile = true;
  return true;
}

namespace {

bool TakenByFinish(const std::string& name) {
  for (const char* taken : {"--light", "--light-scale", "--tile", "--size"}) {
    if (name == taken) return true;
  }
  // These names come from the list that extract --job also reads, so a name added there is
  // accepted by both commands.
  for (const char* taken : kMaterialOptionNames) {
    if (name == taken) return true;
  }
  return false;
}

}  // namespace

int FinishCommand(const Arguments& a, std::ostream& err, StopRequest stop) {
  for (const auto& [name, value] : a.options) {
    if (!TakenByFinish(name)) {
      return UsageError(err, "finish takes --light, --light-scale, --tile, --size, --maps, "
                             "--normal-y, --height-strength, --normal-strength, --ao-strength, "
                             "--depth, --material and --threads only");
    }
  }
  if (a.operands.size() != 2) return UsageError(err, "finish needs IN and OUT");
  FinishJob job;
  job.input = a.operands[0];
  job.output = a.operands[1];
  if (std::string why; !ParseFinishOptions(a, job.finish, why)) return UsageError(err, why);
  if (std::string why; !ParseMaterialOptions(a, job.maps, why)) return UsageError(err, why);
  if (auto it = a.options.find("--size"); it != a.options.end()) {
    auto size = ParseTextureSize(it->second, kMaxOutputSide);
    // When ParseTextureSize gives nothing, a single whole number N becomes a square: 512 turns
    // into 512 by 512. The bound of 1 is loose because the kTileMinSide test below covers both
    // forms.
    if (const auto side = ParseInt(it->second); !size && side && *side >= 1 && *side <= kMaxOutputSide) {
      size = std::pair{*side, *side};
    }
    if (!size || size->first < kTileMinSide || size->second < kTileMinSide) {
      return UsageError(err, "invalid size '" + it->second + "': give N or WxH, each " +
                                 std::to_string(kTileMinSide) + " to " + std::to_string(kMaxOutputSide));
    }
    if (!job.finish.tile) return UsageError(err, "--size needs --tile: only a tile is resampled");
    job.width = size->first;
    job.height = size->second;
  }
  if (!job.finish.any() && !job.maps.any_map()) {
    return UsageError(err, "finish needs a step: --light flat or --light keep-colour, --tile or --maps");
  }
  if (!NeedsTextureFiles(job.output, job.maps) && !FormatFromPath(job.output)) {
    return UsageError(err, "unknown output type '" + job.output + "': use " + std::string(KnownExtensions()) +
                               ", .exr or .dds");
  }
  if (const auto planned = PlanTextureFiles(job.output, job.maps);
      const auto* why = std::get_if<std::string>(&planned)) {
    return UsageError(err, *why);
  }
  // An unreadable input exits with kExitFailure, while the checks above and the clash below are
  // usage errors.
  if (!CheckReadable(job.input, err)) return kExitFailure;
  if (auto clash = FirstClash({{"the picture", job.input}}, WrittenFiles(job.output, job.maps))) {
    return UsageError(err, *clash);
  }
  // Left until every check has passed, so that a refused command line deletes nothing.
  RemoveDeadTemporaries(FolderOf(job.output));
  const FinishResult r = RunFinishFile(job, stop);
  // Said before the status is looked at, so a warning or note also shows when the job failed.
  if (!r.warning.empty()) err << kProgram << ": warning: " << r.warning << "\n";
  if (!r.note.empty()) err << kProgram << ": " << r.note << "\n";
  switch (r.status) {
    case FinishStatus::kOk: return kExitOk;
    // The output's type was checked above: what is left is the texture's
    // own (too small), no fault of the command line.
    default: return Failure(err, r.message);
  }
}

}  // namespace texcut::cli
