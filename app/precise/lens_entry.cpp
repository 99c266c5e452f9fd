/*
 * Converts between the text of the lens field and a LensSetting. ParseLensEntry tries the fixed
 * words first, then splits a model into its name and coefficients, and gives up at the first thing
 * wrong with a message in `why`. FormatLensEntry goes the other way and writes numbers so that a
 * hand-typed model survives the round trip.
 */
#include "app/precise/lens_entry.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace texcut {

namespace {

constexpr const char* kModels = "poly3:K, poly5:K1,K2 or ptlens:A,B,C";

std::optional<LensSetting> Refused(std::string* why, std::string text) {
  if (why != nullptr) *why = std::move(text);
  return std::nullopt;
}

}  // namespace

std::optional<LensSetting> ParseLensEntry(const std::string& text, std::string* why) {
  LensSetting s;
  // An empty field counts as "none", not as an error.
  if (text == "none" || text.empty()) return s;
  if (text == "camera") {
    s.source = LensSource::kAuto;
    return s;
  }
  if (text == "fit") {
    s.source = LensSource::kFit;
    return s;
  }
  const auto colon = text.find(':');
  // Text without a colon has no model name to look up, so it ends in the general refusal below.
  const auto kind = colon == std::string::npos ? std::nullopt
                                               : LensModelFromName(text.substr(0, colon));
  // The division model is what a fit finds, not what a lens's maker gives.
  if (kind == LensModelKind::kDivision) {
    return Refused(why, std::string("a division model comes from a fit: choose fit, or type ") +
                            kModels);
  }
  if (!kind) return Refused(why, std::string("the lens is none, camera, fit, ") + kModels);
  const int terms = LensModelTerms(*kind);
  // Starting with one empty item keeps gaps visible: "0.1," splits into "0.1" and "", and "" into
  // a single empty item.
  std::vector<std::string> items{""};
  for (const char c : text.substr(colon + 1)) {
    if (c == ',') {
      items.emplace_back();
    } else {
      items.back() += c;
    }
  }
  const std::string takes = std::string(LensModelName(*kind)) + " takes " +
                            std::to_string(terms) +
                            (terms == 1 ? " coefficient" : " coefficients, apart by ','");
  // Checked before the loop, which indexes the items by the model's number of terms.
  if (static_cast<int>(items.size()) != terms) return Refused(why, takes);
  RadialModel model{*kind, {}};
  for (int i = 0; i < terms; ++i) {
    const std::string& item = items[static_cast<std::size_t>(i)];
    char* end = nullptr;
    const double v = std::strtod(item.c_str(), &end);
    // strtod stops at once on empty text, right at the terminator, so without this test a missing
    // coefficient would pass as 0.
    if (item.empty()) return Refused(why, takes);
    // The whole item must be used up, which refuses "0.1x"; the finite test refuses "inf" and
    // "nan", which strtod accepts.
    if (*end != '\0' || !std::isfinite(v)) return Refused(why, "'" + item + "' is not a number");
    // As texcut-cli takes them: larger ones bend a picture beyond recognition.
    if (std::fabs(v) > 10) return Refused(why, "the coefficients lie between -10 and 10");
    model.k[static_cast<std::size_t>(i)] = v;
  }
  s.source = LensSource::kHand;
  s.model = model;
  return s;
}

std::string FormatLensEntry(const LensSetting& lens) {
  switch (lens.source) {
    case LensSource::kNone: return "none";
    case LensSource::kAuto: return "camera";
    case LensSource::kFit: return "fit";
    case LensSource::kHand: break;
  }
  // A hand setting without a model has no coefficients to write.
  if (!lens.model) return "none";
  std::string text = LensModelName(lens.model->kind);
  for (int i = 0; i < LensModelTerms(lens.model->kind); ++i) {
    // The shortest text that reads back as the same number: 0.15, not
    // 0.14999999999999999.
    char number[40];
    // The 40 characters are ample, as the shortest form of a double takes at most 24. to_chars
    // adds no terminator, hence the append up to `end`.
    const auto end = std::to_chars(number, number + sizeof number,
                                   lens.model->k[static_cast<std::size_t>(i)]).ptr;
    text += (i == 0 ? ":" : ",");
    text.append(number, end);
  }
  return text;
}

}  // namespace texcut
