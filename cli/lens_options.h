#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "app/lens_setting.h"
#include "cli/arguments.h"

namespace texcut::cli {

// --lens none|auto|fit|ptlens:A,B,C|poly3:K|poly5:K1,K2 and --lines
// X,Y,X,Y,...[;X,Y,...] into `lens`; the usage error's exit code (with its
// message said) when a value is wrong or the two do not go together.
std::optional<int> ApplyLensOptions(const Arguments& a, LensSetting& lens, std::ostream& err);

// "poly3:0.01" etc.: the setting, or nothing with the reason.
std::optional<LensSetting> ParseLens(const std::string& text, std::string& why);
// The lines' points; nothing with the reason.
std::optional<std::vector<MarkedLine>> ParseLines(const std::string& text, std::string& why);

// The lens a cut used and, when fitted, each line's remaining bow, a line
// each: "PREFIXlens: ...", "PREFIXline N bow: X px".
void SayLens(std::ostream& out, const std::string& prefix, const LensSetting& used,
             const std::vector<double>& bows);

}  // namespace texcut::cli
