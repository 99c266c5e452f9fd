#pragma once

#include <string>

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
};

enum class FinishStatus { kOk, kBadJob, kCannotLoad, kNoMemory, kCannotWrite, kStopped };

struct FinishResult {
  FinishStatus status = FinishStatus::kOk;
  std::string message;  // why, when not kOk
  std::string warning;  // about a texture that was written
};

FinishResult RunFinishFile(const FinishJob& job, StopRequest stop = {});

}  // namespace texcut
