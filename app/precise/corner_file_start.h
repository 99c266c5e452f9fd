#pragma once

#include <optional>
#include <string>
#include <variant>

#include "app/precise/output_settings.h"
#include "imaging/photo_plan.h"
#include "rectify/quad.h"

namespace texcut {

// Where the precise editor starts when it opens a corner file to go on
// editing a cut: the picture, the settings and the corners it records.
struct EditorStart {
  std::string picture;
  PhotoOptions photo;  // how the picture is to be read for these corners
  OutputSettings settings;
  Quad corners;  // picture pixels, of the picture read with `photo`
  std::string texture;  // the recorded output, offered when saving again
  // The picture was changed since the file was written: its corners may no
  // longer fit (the cut goes ahead, as `texcut-cli extract --job` does).
  std::string warning;
};

// Whether `path` names a corner file rather than a picture (NAME.texcut.json).
bool IsCornerFileName(const std::string& path);

// Reads the corner file at `path` and checks its picture: an unreadable
// file or a missing picture is an error in words for users.
std::variant<EditorStart, std::string> StartFromCornerFile(const std::string& path);

}  // namespace texcut
