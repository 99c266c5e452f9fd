/*
 * Builds a save as a self-contained task and runs it. MakeSaveTask copies the settings, corners
 * and paths into the job of the chosen mapping and, when asked, prepares the corner file's
 * contents through EditorCornerFile. RunSaveTask then reads nothing but the task: it cuts the
 * texture first, and only after that succeeds records the picture and writes the corner file.
 * Failures come back as text in SaveOutcome, with a failed texture kept apart from a failed corner
 * file.
 */
#include "app/precise/editor_save.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "app/corner_job.h"
#include "app/file_identity.h"
#include "app/job_list.h"
#include "saving/image_file.h"

namespace texcut {

namespace {

// Falls back to the path as given when the system cannot make it absolute. Normalising is by text
// alone, so "a/../b" loses its detour without the disk being asked.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

std::string Capitalised(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 may be as plain char.
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

std::string CornerFileBeside(const std::string& texture) {
  const std::filesystem::path path(texture);
  std::string stem = path.stem().string();
  // A path that ends in a separator has no stem: "dir/" gives "dir/texture.texcut.json". Only the
  // last extension goes, so "wall.old.png" gives "wall.old.texcut.json".
  if (stem.empty()) stem = "texture";
  return (path.parent_path() / (stem + ".texcut.json")).string();
}

CornerFile EditorCornerFile(const OutputSettings& settings, const Quad& corners,
                            std::int32_t picture_width, std::int32_t picture_height,
                            const std::string& picture, const std::string& texture) {
  CornerFile cut;
  cut.program = std::string("texcut ") + TEXCUT_VERSION;
  cut.picture.path = Absolute(picture);
  cut.output = Absolute(texture);
  // N is the longer side when set, else the width, else 0; MakeSaveTask picks it in the same way,
  // so the file and the cut agree on the square.
  if (settings.mapping == Mapping::kClassic) {
    // Whole pixels of the N x N square, as the classic cut keeps them.
    const std::int32_t n = settings.size.longer.value_or(settings.size.width.value_or(0));
    // Made only for its rounded corners, hence the empty paths. Taking them from the same function
    // as the real cut keeps the recorded corners equal to those used.
    const ExtractionJob job = MakeClassicJob(n, corners, picture_width, picture_height, "", "");
    cut.mapping = CutMapping::kClassic;
    cut.size = SizeRequest{std::nullopt, std::nullopt, n};
    cut.photo = PhotoOptions{false, false};
    const Point square[4] = {job.corners->p1, job.corners->p2, job.corners->p3, job.corners->p4};
    for (int i = 0; i < 4; ++i) {
      cut.corners.p[i] = PointF{static_cast<double>(square[i].x), static_cast<double>(square[i].y)};
    }
    return cut;
  }
  // Going through the job instead of the settings records what the cut is really given, such as
  // the aspect rule after EffectiveAspect.
  const ProjectiveJob job = MakeProjectiveJob(settings, corners, picture, texture);
  cut.mapping = CutMapping::kProjective;
  cut.corners = corners;
  cut.size = job.size;
  cut.aspect = job.aspect;
  cut.ratio = job.ratio;
  cut.photo = job.photo;
  cut.finish = job.finish;
  cut.lens = job.lens;
  cut.maps = job.maps;
  cut.filter = job.filter;
  return cut;
}

// Does no checking of its own; a task that cannot be carried out shows its error when it is run.
SaveTask MakeSaveTask(const SaveRequest& r) {
  SaveTask task;
  task.texture = r.texture;
  task.mapping = r.settings.mapping;
  if (task.mapping == Mapping::kClassic) {
    const std::int32_t n = r.settings.size.longer.value_or(r.settings.size.width.value_or(0));
    task.classic = MakeClassicJob(n, r.corners, r.picture_width, r.picture_height, r.picture,
                                  r.texture);
  } else {
    task.projective = MakeProjectiveJob(r.settings, r.corners, r.picture, r.texture);
    // The corners lie on the picture as the editor read it, so the cut has to read it with the
    // same options, whatever the job maker left there. The recorded cut gets them too, further
    // down.
    task.projective.photo = r.photo;
  }
  if (r.corner_file) {
    task.corner_file = CornerFileBeside(r.texture);
    task.cut = EditorCornerFile(r.settings, r.corners, r.picture_width, r.picture_height,
                                r.picture, r.texture);
    if (task.mapping == Mapping::kProjective) task.cut.photo = r.photo;
  }
  return task;
}

SaveOutcome RunSaveTask(const SaveTask& task) {
  SaveOutcome out;
  out.texture = task.texture;
  if (task.mapping == Mapping::kClassic) {
    const ExtractionJob& job = task.classic;
    // Checked ahead of the extraction, so a wrong extension leaves no file behind.
    if (FormatFromPath(task.texture) != ImageFileFormat::kBmp) {
      out.error = "The classic mapping writes BMP files only: name the file .bmp";
      return out;
    }
    switch (RunExtraction(job)) {
      case ExtractionStatus::kOk: break;
      case ExtractionStatus::kCannotLoad: out.error = "Can't load image '" + job.input + "'"; break;
      case ExtractionStatus::kNoBackBuffer:
      case ExtractionStatus::kCannotRender:
        out.error = "Not enough memory for a " + std::to_string(job.size) + " texture";
        break;
      case ExtractionStatus::kCannotWrite: out.error = "Can't write '" + task.texture + "'"; break;
    }
  } else {
    const ProjectiveJob& job = task.projective;
    // The save dialog asked about the texture only, not the files beside it.
    std::vector<NamedFile> beside = WrittenFiles(job.output, job.maps);
    // The first entry is taken to be the texture itself; what remains are the maps to compare with
    // the picture.
    beside.erase(beside.begin());
    if (auto clash = FirstClash({{"the picture", job.input}}, beside)) {
      out.error = "Cannot save: " + *clash;
      return out;
    }
    const ProjectiveResult r = RunProjectiveExtraction(job);
    if (r.status != ProjectiveStatus::kOk) out.error = Capitalised(r.message);
    out.warning = r.warning;
    // Claimed only when the cut succeeded and maps were asked for.
    out.maps = out.error.empty() && job.maps.any_map();
  }
  // An empty corner file path means the user turned it off, which is not an error.
  if (!out.error.empty() || task.corner_file.empty()) return out;

  // A copy, as the task is const and the picture's record still has to be filled in.
  CornerFile cut = task.cut;
  std::string why;
  // The picture as the cut just read it.
  auto record = RecordPicture(cut.picture.path);
  if (auto* error = std::get_if<std::string>(&record)) {
    why = *error;
  } else {
    cut.picture = std::get<PictureRecord>(record);
    if (SaveCornerFile(cut, task.corner_file, &why)) {
      out.corner_file = task.corner_file;
      return out;
    }
  }
  // Reached when the picture could not be recorded or the file not written. `error` stays empty,
  // since the texture itself is there.
  out.corner_file_error = "The texture was saved, but not its corner file: " + why;
  return out;
}

}  // namespace texcut
