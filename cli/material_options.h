#pragma once

#include <string>

#include "app/texture_files.h"
#include "cli/arguments.h"

namespace texcut::cli {

// The options that choose what is written beside a finished texture.
inline constexpr const char* kMaterialOptionNames[] = {
    "--maps", "--normal-y", "--height-strength", "--normal-strength", "--ao-strength",
    "--depth", "--material"};

// Whether the command line names one of them.
bool HasMaterialOptions(const Arguments& a);

// --maps height,normal,ao (any of them, in any order), --normal-y up|down,
// the three strengths, --depth 8|16 and --material NAME.gltf into `m` (the
// others left as they are); false with the message when a value is wrong
// or an option comes without the map it is for.
bool ParseMaterialOptions(const Arguments& a, MaterialOutput& m, std::string& error);

}  // namespace texcut::cli
