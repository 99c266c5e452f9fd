#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/decoded_pictures.h"
#include "app/lens_setting.h"
#include "app/output_size.h"
#include "app/texture_files.h"
#include "base/stop_request.h"
#include "finish/finishing.h"
#include "imaging/photo_plan.h"
#include "rectify/aspect.h"
#include "rectify/quad.h"
#include "rectify/resample_filter.h"

namespace texcut {

// How the output's width : height is chosen.
enum class AspectRule {
  kSquare,  // N x N, or both sides as given
  kAuto,    // estimated from the corners (pinhole camera)
  kFixed,   // the ratio given
};

// One perspective-correct cut: the quad of the picture, in picture pixels,
// onto a W x H output written in the format its name's extension says.
struct ProjectiveJob {
  std::string input;
  std::string output;
  std::optional<Quad> corners;  // the centred half of the picture if not given
  SizeRequest size{std::nullopt, std::nullopt, 256};
  AspectRule aspect = AspectRule::kSquare;
  double ratio = 1;  // for kFixed
  PhotoOptions photo;  // honour the picture's orientation tag and colour profile
  FinishOptions finish;  // the finishing steps on the cut, none by default
  MaterialOutput maps;   // maps, bits and material beside the output, none by default
  // The lens the picture was taken through; the corners are where they
  // were clicked, in the picture as the lens made it.
  LensSetting lens;
  // The footprint filter (resample_filter.h).
  ResampleFilter filter = kDefaultResampleFilter;
};

enum class ProjectiveStatus {
  kOk,
  kBadJob,       // corners, size or output name unusable (a wrong command line)
  kCannotLoad,   // the picture cannot be read
  kNoMemory,
  kCannotWrite,
  kStopped,      // a stop request ended it; nothing was written
  kNoLensProfile,  // the lens was to come from a profile the database lacks
};

struct ProjectiveResult {
  ProjectiveStatus status = ProjectiveStatus::kOk;
  std::string message;  // why, when not kOk
  OutputSize size;
  std::optional<AspectEstimate> aspect;  // with AspectRule::kAuto
  std::string warning;   // something the user should know of a cut that was made
  std::string note;      // what a finishing step did beyond its plain work (tiling's resample)
  // With a lens: the one used (found()), and each marked line's remaining
  // bow in picture pixels when it was fitted.
  std::optional<LensSetting> lens;
  std::vector<double> line_bows;
};

// The checks that need no picture: corners and output name. Nothing when
// the job can go ahead, otherwise the reason.
std::optional<std::string> CheckProjectiveJob(const ProjectiveJob& job);

// Which threads a cut runs on: the decoding of a JPEG on a thread of its own
// while the resampling follows it, or everything on the caller's thread in
// turn (for a caller that runs several cuts at once, one per core).
enum class ProjectiveThreads { kHelpers, kCallerOnly };

// With `keep`, a JPEG read in part is decoded whole at its scale instead,
// or taken from `keep` when an earlier cut of the same picture left it
// there (see DecodedPictures). A `stop` request ends the cut where it is,
// in the decoding or the resampling, before anything is written.
ProjectiveResult RunProjectiveExtraction(const ProjectiveJob& job,
                                         ProjectiveThreads threads = ProjectiveThreads::kHelpers,
                                         DecodedPictures* keep = nullptr, StopRequest stop = {});

// The picture's size, read from its header where the format allows, upright
// when its orientation is honoured; nothing when it cannot be loaded.
std::optional<OutputSize> ReadPictureSize(const std::string& path, const PhotoOptions& photo = {});

// The corners a job without any uses: the centred half of the picture.
Quad CentredHalf(double picture_width, double picture_height);

}  // namespace texcut
