#pragma once

#include <string>

#include "app/texture_files.h"
#include "base/stop_request.h"
#include "finish/finishing.h"
#include "imaging/photo_plan.h"

namespace texcut {

// A texture file finished as a whole: read through every decoder (upright
// and in sRGB unless told not to, as a cut reads a photo), the steps
// applied, and written in the format the output's extension says.
struct FinishJob {
  std::string input;
  std::string output;
  FinishOptions finish;
  PhotoOptions photo;
  // The maps, bits and material written beside the output (texture_files.h).
  MaterialOutput maps;
  // The size of the finished tile, resampled to it; 0 x 0 keeps the input's.
  // Only for a tiling texture (a plain resample would not tile).
  std::int32_t width = 0;
  std::int32_t height = 0;
};

enum class FinishStatus { kOk, kBadJob, kCannotLoad, kNoMemory, kCannotWrite, kStopped };

struct FinishResult {
  FinishStatus status = FinishStatus::kOk;
  std::string message;  // why, when not kOk
  std::string warning;  // about a texture that was written
  std::string note;     // what a step did beyond its plain work (tiling's resample)
};

FinishResult RunFinishFile(const FinishJob& job, StopRequest stop = {});

}  // namespace texcut
