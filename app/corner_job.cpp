/*
 * Makes the cut a corner file describes, and helps prepare such files by recording a picture and
 * changing the mapping. RunCornerFile checks the description, the output's name, that the picture
 * opens and then its hash, and only after that hands a CutResult with the warnings so far to the
 * classic or the projective runner. The runner fills in the size on success. WithMapping does not
 * look at the orientation tag, so MappingChangeRefused has to be asked before a cut goes to the
 * classic mapping.
 */
#include "app/corner_job.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/extraction.h"
#include "app/file_digest.h"
#include "base/regular_file.h"
#include "imaging/photo_plan.h"
#include "saving/atomic_file.h"

namespace texcut {

namespace {

// Starts from an empty result, so a runner that fails drops the warnings gathered before it.
CutResult Fail(CutStatus status, std::string message) {
  CutResult r;
  r.status = status;
  r.message = std::move(message);
  return r;
}

// Relies on RunCornerFile having called CheckCornerFile: the size is dereferenced and the corners
// are narrowed without a test here. The casts drop any fraction, which costs nothing as classic
// corners are whole numbers.
CutResult RunClassic(const CornerFile& file, CutResult result) {
  ExtractionJob job;
  job.input = file.picture.path;
  job.output = file.output;
  job.size = *file.size.longer;
  const auto at = [&](int i) {
    return Point{static_cast<std::int32_t>(file.corners.p[i].x),
                 static_cast<std::int32_t>(file.corners.p[i].y)};
  };
  job.corners = CornerSet{at(0), at(1), at(2), at(3)};
  if (file.texture) job.texture = TextureDimensions{file.texture->width, file.texture->height};
  // The same words as the classic command's.
  int write_error = 0;
  switch (RunExtraction(job, &write_error)) {
    case ExtractionStatus::kOk: result.size = {job.size, job.size}; return result;
    case ExtractionStatus::kNoBackBuffer:
      return Fail(CutStatus::kNoMemory, "can't create the " + std::to_string(job.size) + "x" +
                                            std::to_string(job.size) +
                                            " surface (use a smaller size)");
    case ExtractionStatus::kCannotLoad:
      return Fail(CutStatus::kCannotLoad, "can't load image '" + job.input + "'");
    case ExtractionStatus::kCannotRender: return Fail(CutStatus::kCannotWrite, "rendering failed");
    case ExtractionStatus::kCannotWrite:
      return Fail(CutStatus::kCannotWrite,
                  "can't write '" + job.output + "': " + std::strerror(write_error));
  }
  return Fail(CutStatus::kCannotWrite, "rendering failed");
}

CutResult RunProjective(const CornerFile& file, const CutOptions& options, CutResult result) {
  const ProjectiveResult r = RunProjectiveExtraction(
      ToProjectiveJob(file), options.helper_threads ? ProjectiveThreads::kHelpers
                                                    : ProjectiveThreads::kCallerOnly,
      options.decoded, options.stop);
  // The cut was still made, but with a ratio other than the rule's first choice, so the user is
  // told which: 1.5 shows as "aspect 1.5000 from the mean side lengths (...)".
  if (r.aspect && r.aspect->fell_back) {
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.4f", r.aspect->aspect);
    result.warnings.push_back(std::string("aspect ") + ratio + " from the mean side lengths (" +
                              r.aspect->reason + ")");
  }
  if (!r.warning.empty()) result.warnings.push_back("warning: " + r.warning);
  if (!r.note.empty()) result.warnings.push_back(r.note);
  switch (r.status) {
    case ProjectiveStatus::kOk: result.size = r.size; return result;
    case ProjectiveStatus::kBadJob: return Fail(CutStatus::kBadJob, r.message);
    case ProjectiveStatus::kCannotLoad: return Fail(CutStatus::kCannotLoad, r.message);
    case ProjectiveStatus::kNoMemory: return Fail(CutStatus::kNoMemory, r.message);
    case ProjectiveStatus::kCannotWrite: return Fail(CutStatus::kCannotWrite, r.message);
    case ProjectiveStatus::kStopped: return Fail(CutStatus::kStopped, r.message);
    // CutStatus has no value of its own for this, so callers can tell it from an unreadable
    // picture only by the message.
    case ProjectiveStatus::kNoLensProfile: return Fail(CutStatus::kCannotLoad, r.message);
  }
  return Fail(CutStatus::kCannotWrite, r.message);
}

}  // namespace

std::optional<std::string> PictureChange(const PictureRecord& recorded,
                                         const std::string& sha256_now) {
  // The texts are compared as they stand, so both hashes must be in lower-case hex.
  if (recorded.sha256.empty() || recorded.sha256 == sha256_now) return std::nullopt;
  return "the picture '" + recorded.path +
         "' has changed since its corners were marked (its SHA-256 differs)";
}

CutResult RunCornerFile(const CornerFile& file, const CutOptions& options) {
  if (auto reason = CheckCornerFile(file)) return Fail(CutStatus::kBadJob, *reason);
  // Before the picture is read: nothing could take the place of a folder,
  // FIFO or device there.
  if (auto why = UnreplaceableTarget(file.output)) return Fail(CutStatus::kCannotWrite, *why);
  // The loaders only say no; the system says why. A FIFO or device is
  // refused here, before anything waits on it or reads it without end.
  if (const RegularFile picture = RegularFile::Open(file.picture.path.c_str()); !picture) {
    return Fail(CutStatus::kCannotLoad, "can't open '" + file.picture.path + "': " + picture.error());
  }
  CutResult result;
  // Without a recorded hash the picture is not hashed at all, which spares reading it once more.
  if (!file.picture.sha256.empty()) {
    std::string why;
    const auto sum = options.hasher ? options.hasher(file.picture.path, &why)
                                    : Sha256OfFile(file.picture.path, &why);
    if (!sum) return Fail(CutStatus::kCannotLoad, why);
    if (auto change = PictureChange(file.picture, *sum)) {
      // Only a strict run stops here; otherwise the cut goes ahead on the changed picture and
      // carries the warning.
      if (options.strict) return Fail(CutStatus::kChangedPicture, *change);
      result.warnings.push_back("warning: " + *change);
    }
  }
  return file.mapping == CutMapping::kClassic ? RunClassic(file, std::move(result))
                                              : RunProjective(file, options, std::move(result));
}

std::variant<PictureRecord, std::string> RecordPicture(const std::string& path) {
  PictureRecord record;
  record.path = path;
  std::string why;
  const auto sum = Sha256OfFile(path, &why);
  if (!sum) return why;
  record.sha256 = *sum;
  // With both options off the size is that of the stored pixels: a 4000x3000 photo tagged for a
  // quarter turn is recorded as 4000x3000, not 3000x4000.
  const auto size = ReadPictureSize(path, PhotoOptions{false, false});
  if (!size) return "can't load image '" + path + "'";
  record.width = size->width;
  record.height = size->height;
  return record;
}

std::optional<std::string> MappingChangeRefused(const CornerFile& file, CutMapping mapping) {
  if (mapping != CutMapping::kClassic || file.mapping == CutMapping::kClassic ||
      !file.photo.orient) {
    return std::nullopt;
  }
  // Orientation 1 is EXIF's upright: the stored and the turned picture are then the same, and the
  // corners fit both.
  if (PhotoPlan::For(file.picture.path.c_str(), PhotoOptions{true, false}).orientation() == 1) {
    return std::nullopt;
  }
  return "the classic mapping reads '" + file.picture.path +
         "' as stored, but these corners lie on it turned upright by its orientation tag";
}

CornerFile WithMapping(const CornerFile& file, CutMapping mapping, OutputSize picture) {
  // Nothing is reset in this case, so orientation and colour stay as they were.
  if (mapping == file.mapping) return file;
  CornerFile out = file;
  out.mapping = mapping;
  if (mapping == CutMapping::kProjective) {
    out.texture.reset();
  } else {
    out.aspect = AspectRule::kSquare;
    out.ratio = 1;
  }
  // The classic corners are on the stored pixels: so are they after either
  // way, unless the caller says otherwise.
  out.photo = PhotoOptions{false, false};
  // The scale needs both N and the picture's size; without them the corners keep their old numbers
  // under the new mapping, so a caller who wants them converted must supply both.
  if (!file.size.longer || picture.width <= 0) return out;
  const double n = *file.size.longer;
  for (PointF& p : out.corners.p) {
    if (mapping == CutMapping::kProjective) {
      // For a 4000x3000 picture and N = 1000, the classic corner (250, 500) becomes (1000, 1500).
      p = {p.x * picture.width / n, p.y * picture.height / n};
    } else {
      // The way back loses detail: with the same sizes x = 1001 gives 250.25, rounded to 250,
      // which is 1000 in the picture. The error is at most half a square pixel, here 2 picture
      // pixels across. Rounding also leaves whole numbers for the casts in RunClassic.
      p = {std::round(p.x * n / picture.width), std::round(p.y * n / picture.height)};
    }
  }
  return out;
}

}  // namespace texcut
