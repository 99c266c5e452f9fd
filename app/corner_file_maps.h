#pragma once

#include <nlohmann/json.hpp>

#include "app/corner_file_finish.h"
#include "app/texture_files.h"

namespace texcut {

// What a cut writes beside its texture, in a corner file (version 3 on):
//   "maps": {"make": ["height", "normal", "ao"], "depth": 8 | 16,
//            "normal_y": "up" | "down", "height_strength": X,
//            "normal_strength": X, "ao_strength": X, "material": "NAME.gltf"}
// "make" lists the maps (it may be empty with a material); "depth" is left
// out for each file's own. Written only when there is something to write,
// with every other key given, so that the file says all the cut does.
MaterialOutput ReadMapFields(const nlohmann::json& doc, FieldComplaint bad);
void WriteMapFields(nlohmann::ordered_json& doc, const MaterialOutput& maps);

}  // namespace texcut
