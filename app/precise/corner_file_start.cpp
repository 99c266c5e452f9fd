/*
 * Turns a saved corner file into the state the precise editor opens with. StartFromCornerFile
 * loads the file, makes sure its picture exists and can be read, then fills EditorStart along one
 * of two paths, classic or projective. Failures come back as text, while a changed picture only
 * adds a warning.
 */
#include "app/precise/corner_file_start.h"

#include <filesystem>
#include <system_error>

#include "app/corner_file.h"
#include "app/corner_job.h"

namespace texcut {

// Ignores case in the suffix, so "Wall.TEXCUT.JSON" counts. The bare suffix with no name before it
// is accepted as well.
bool IsCornerFileName(const std::string& path) {
  constexpr std::string_view kSuffix = ".texcut.json";
  if (path.size() < kSuffix.size()) return false;
  const std::string tail = path.substr(path.size() - kSuffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    // The cast matters for bytes above 127: a negative char passed to tolower is undefined
    // behaviour.
    if (std::tolower(static_cast<unsigned char>(tail[i])) != kSuffix[i]) return false;
  }
  return true;
}

std::variant<EditorStart, std::string> StartFromCornerFile(const std::string& path) {
  auto loaded = LoadCornerFile(path);
  if (auto* why = std::get_if<std::string>(&loaded)) return "Can't read the corner file " + *why;
  const CornerFile& file = std::get<LoadedCornerFile>(loaded).file;

  std::error_code ec;
  // This overload does not throw; a path that cannot be examined is reported as missing, too.
  if (!std::filesystem::exists(file.picture.path, ec)) {
    return "The picture of corner file '" + path + "' is missing: '" + file.picture.path + "'";
  }
  // The picture as it is now: its stored size places classic corners, its
  // SHA-256 tells whether it changed.
  auto record = RecordPicture(file.picture.path);
  if (auto* why = std::get_if<std::string>(&record)) {
    return "The picture of corner file '" + path + "' can't be read: " + *why;
  }
  const PictureRecord& now = std::get<PictureRecord>(record);

  EditorStart start;
  start.picture = file.picture.path;
  start.photo = file.photo;
  start.texture = file.output;
  // The recorded picture is compared with the hash just computed. A difference does not stop the
  // start, and the recorded corners are still used.
  if (auto change = PictureChange(file.picture, now.sha256)) start.warning = "Warning: " + *change;
  if (file.mapping == CutMapping::kClassic) {
    // Classic corners are pixels of the N x N square the stored picture is
    // stretched over; the editor keeps picture pixels.
    const std::int32_t n = file.size.longer.value_or(256);
    start.settings.mapping = Mapping::kClassic;
    start.settings.size = SizeRequest{std::nullopt, std::nullopt, n};
    start.settings.aspect = AspectRule::kSquare;
    for (int i = 0; i < 4; ++i) {
      // With n = 256 and a picture 1024 wide, x = 64 becomes 64 * 1024 / 256 = 256. Each axis
      // scales by its own side, so a picture that is not square is handled as well.
      start.corners.p[i] = PointF{file.corners.p[i].x * now.width / n,
                                  file.corners.p[i].y * now.height / n};
    }
    // Ratio, finish and lens keep their defaults on the classic path.
    return start;
  }
  start.settings.mapping = Mapping::kProjective;
  start.settings.size = file.size;
  start.settings.aspect = file.aspect;
  start.settings.ratio = file.ratio;
  start.settings.finish = file.finish;
  start.settings.lens = file.lens;
  // Projective corners are copied unscaled, unlike the classic ones above.
  start.corners = file.corners;
  return start;
}

}  // namespace texcut
