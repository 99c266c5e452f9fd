#pragma once

#include <optional>
#include <string>

#include "app/corner_file.h"
#include "app/extraction.h"
#include "app/precise/output_settings.h"
#include "app/projective_extraction.h"

namespace texcut {

// One save of the precise editor with everything it needs copied in, so
// that it can run on a thread of its own while the window goes on.
struct SaveTask {
  std::string texture;  // where the texture goes
  Mapping mapping = Mapping::kProjective;
  ProjectiveJob projective;  // the cut, for the projective mapping
  ExtractionJob classic;     // the cut, for the classic mapping
  // The corner file written beside the texture once it is saved ("" when
  // the user turned it off), and the cut it records; the picture's size and
  // SHA-256 are filled in when the file is written.
  std::string corner_file;
  CornerFile cut;
};

struct SaveOutcome {
  std::string texture;
  std::string error;    // the texture was not written, and why
  std::string warning;  // about a texture that was written
  // The texture was written but its corner file was not, and why.
  std::string corner_file_error;
  std::string corner_file;  // written there, when it was
  bool maps = false;        // maps were written beside the texture
};

// The corner file kept beside a texture: "dir/wall.png" -> "dir/wall.texcut.json".
std::string CornerFileBeside(const std::string& texture);

// The corner file of the cut the editor's settings and corners make from
// `picture` (a path as the editor was given it; recorded absolute, so that
// `texcut-cli extract --job` finds it from any folder) into `texture`.
// `picture_width` and `picture_height` are those the corners lie on.
CornerFile EditorCornerFile(const OutputSettings& settings, const Quad& corners,
                            std::int32_t picture_width, std::int32_t picture_height,
                            const std::string& picture, const std::string& texture);

// The task saving the texture (and its corner file unless `corner_file` is
// off); nothing with the reason when the cut cannot be started at all.
struct SaveRequest {
  OutputSettings settings;
  Quad corners;
  std::int32_t picture_width = 0;
  std::int32_t picture_height = 0;
  std::string picture;
  std::string texture;
  bool corner_file = true;
  PhotoOptions photo;  // how the picture was read for the corners (projective)
};
SaveTask MakeSaveTask(const SaveRequest& request);

// Cuts the texture (with the maps beside it, all written or none), then
// writes the corner file, each whole or not at all; the corner file only
// when the texture was written. Refuses, as `texcut-cli extract --job`
// does, maps that would be written over the picture. Safe on any thread.
SaveOutcome RunSaveTask(const SaveTask& task);

}  // namespace texcut
