#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "app/corner_file_finish.h"
#include "rectify/resample_filter.h"

namespace texcut {

// The projective cut's footprint filter in a corner file (version 3 on):
//   "filter": "clamped" | "lanczos3" | "mitchell"
// Written only when it is not Lanczos-3, so that a file without it, of any
// version, is cut with Lanczos-3 as when it was written (Lanczos-3 was the
// default then; a cut with today's default, clamped, names it). A value
// that is not one of the names throws the corner file's field error
// through `bad`.
ResampleFilter ReadFilterField(const nlohmann::json& doc, FieldComplaint bad);
void WriteFilterField(nlohmann::ordered_json& doc, ResampleFilter filter);

}  // namespace texcut
