/*
 * Reads --lens and --lines into a LensSetting and prints the lens a cut used. ApplyLensOptions
 * leads: ParseLens settles the source and any coefficients typed by hand, then ParseLines supplies
 * the points if the source is a fit. Both parsers return nothing on bad text and leave the reason
 * in `why`, which ApplyLensOptions turns into a usage error.
 */
#include "cli/lens_options.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "cli/projective_commands.h"

namespace texcut::cli {

namespace {

constexpr const char* kLensForms = "use none, auto, fit, ptlens:A,B,C, poly3:K or poly5:K1,K2";

// Comma-separated finite real numbers; nothing when one is not.
std::optional<std::vector<double>> Reals(const std::string& text) {
  std::vector<double> v;
  // getline gives no empty item after a final comma, so "1,2," would otherwise pass as two
  // numbers.
  if (text.empty() || text.back() == ',') return std::nullopt;
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    const auto x = ParseReal(item);
    if (!x || !std::isfinite(*x)) return std::nullopt;
    v.push_back(*x);
  }
  return v;
}

std::string Fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

}  // namespace

std::optional<LensSetting> ParseLens(const std::string& text, std::string& why) {
  LensSetting s;
  if (text == "none") return s;
  if (text == "auto" || text == "fit") {
    s.source = text == "auto" ? LensSource::kAuto : LensSource::kFit;
    return s;
  }
  const auto colon = text.find(':');
  // Without a colon no model is looked up, which also makes colon + 1 below a valid start.
  const auto kind = colon == std::string::npos ? std::nullopt
                                               : LensModelFromName(text.substr(0, colon));
  // kDivision is a known model but not one of the forms offered for typing in, so it is refused
  // like an unknown name.
  if (!kind || *kind == LensModelKind::kDivision) {
    why = "invalid lens '" + text + "': " + kLensForms;
    return std::nullopt;
  }
  const auto k = Reals(text.substr(colon + 1));
  const int terms = LensModelTerms(*kind);
  // The count has to match exactly: poly3:0.1,0.2 is refused, not cut to its first number.
  if (!k || static_cast<int>(k->size()) != terms) {
    why = "invalid lens '" + text + "': " + LensModelName(*kind) + " takes " +
          std::to_string(terms) + " number" + (terms == 1 ? "" : "s") +
          ", normalised as lensfun's (r = 1 at half the picture's shorter side)";
    return std::nullopt;
  }
  // Coefficients start at zero, so slots the model doesn't use pass the range test below.
  RadialModel model{*kind, {}};
  for (int i = 0; i < terms; ++i) model.k[static_cast<std::size_t>(i)] = (*k)[static_cast<std::size_t>(i)];
  // Coefficients this large bend a picture beyond recognition: a slip.
  for (const double c : model.k) {
    // Written as a negated <= so that a NaN would fail too; exactly 10 and -10 pass.
    if (!(std::abs(c) <= 10)) {
      why = "invalid lens '" + text + "': coefficients lie between -10 and 10";
      return std::nullopt;
    }
  }
  s.source = LensSource::kHand;
  s.model = model;
  return s;
}

std::optional<std::vector<MarkedLine>> ParseLines(const std::string& text, std::string& why) {
  std::vector<MarkedLine> lines;
  const std::string form = "': give X,Y,X,Y,... in picture pixels, lines apart by ';'";
  if (text.empty() || text.back() == ';') {
    why = "invalid lines '" + text + form;
    return std::nullopt;
  }
  std::stringstream list(text);
  std::string part;
  while (std::getline(list, part, ';')) {
    const auto v = Reals(part);
    // An odd count leaves an X without its Y, and the loop below reads numbers in pairs.
    if (!v || v->size() % 2 != 0) {
      why = "invalid lines '" + text + form;
      return std::nullopt;
    }
    MarkedLine line;
    for (std::size_t i = 0; i < v->size(); i += 2) line.push_back(PointF{(*v)[i], (*v)[i + 1]});
    // Two points always lie on a straight line and show no bend, so a third is needed:
    // "0,0,50,1,100,0" is the shortest form accepted.
    if (line.size() < 3) {
      why = "invalid lines: line " + std::to_string(lines.size() + 1) + " has " +
            std::to_string(line.size()) + " point" + (line.size() == 1 ? "" : "s") +
            "; each line needs 3 or more";
      return std::nullopt;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::optional<int> ApplyLensOptions(const Arguments& a, LensSetting& lens, std::ostream& err) {
  std::string why;
  if (auto it = a.options.find("--lens"); it != a.options.end()) {
    auto parsed = ParseLens(it->second, why);
    if (!parsed) return UsageError(err, why);
    lens = *parsed;
  }
  const auto lines = a.options.find("--lines");
  // Looks at the resulting source, so a setting that came in as a fit needs --lines as well.
  // `lens` may already be changed when an error is returned.
  if (lens.source == LensSource::kFit) {
    if (lines == a.options.end()) {
      return UsageError(err, "--lens fit needs --lines: points along lines straight on the surface");
    }
    auto parsed = ParseLines(lines->second, why);
    if (!parsed) return UsageError(err, why);
    lens.lines = std::move(*parsed);
  } else if (lines != a.options.end()) {
    return UsageError(err, "--lines needs --lens fit");
  }
  return std::nullopt;
}

void SayLens(std::ostream& out, const std::string& prefix, const LensSetting& used,
             const std::vector<double>& bows) {
  out << prefix << "lens: " << DescribeLens(used) << "\n";
  for (std::size_t i = 0; i < bows.size(); ++i) {
    // Lines are numbered from 1, as in the messages of ParseLines.
    out << prefix << "line " << i + 1 << " bow: " << Fixed(bows[i], 2) << " px\n";
  }
}

}  // namespace texcut::cli
