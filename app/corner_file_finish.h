#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "finish/finishing.h"

namespace texcut {

// The finishing steps in a corner file (version 3 on): an object
//   "finish": {"light": "flat" | "keep-colour", "light_scale": PX, "tile": true}
// with any key left out for its default (as shot; the default scale; not
// tiled). A tiled cut keeps its size: the tile is the cut's.
// Written only when a step is on, so that a cut without one reads as
// before. A field that is not what it should be throws the corner file's
// field error through `bad(field, what)`.
using FieldComplaint = void (*)(const std::string& field, const std::string& what);
FinishOptions ReadFinishFields(const nlohmann::json& doc, FieldComplaint bad);
void WriteFinishFields(nlohmann::ordered_json& doc, const FinishOptions& finish);

}  // namespace texcut
