#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "app/projective_extraction.h"
#include "cli/arguments.h"

namespace texcut::cli {

std::optional<double> ParseReal(std::string_view text);

// Eight real numbers, X1,Y1,...,X4,Y4; nothing when malformed.
std::optional<Quad> ParseCorners(const std::string& text);

// "auto", "square", a positive number or "W:H" into the job's aspect rule;
// false when malformed.
bool ParseAspect(const std::string& text, ProjectiveJob& job);

// --orient exif|none and --color srgb|none; false (with the message) when
// one has another value.
bool ParsePhotoOptions(const Arguments& a, PhotoOptions& photo, std::string& error);

// `extract ... --mapping projective` (the mapping option already taken out);
// `stop` ends the cut under way, unwritten.
int ProjectiveExtract(const Arguments& a, std::ostream& err, StopRequest stop = {});

// `measure IN [--corners ...]`: one fact a line on `out`.
int Measure(const Arguments& a, std::ostream& out, std::ostream& err);

}  // namespace texcut::cli
