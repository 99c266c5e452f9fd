/*
 * Turns the "lens" object of a corner file into a LensSetting and back. Reading refuses unknown
 * keys first, then takes the source and the other fields, and last applies the rules that tie the
 * source to the rest. The helpers check a value's type before converting it, and a refusal is
 * thrown as a LensFieldError, so no half-read setting reaches the caller. Writing checks nothing
 * and leaves out what is not set.
 */
#include "app/corner_file_lens.h"

#include <cmath>

namespace texcut {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Adds the "lens." prefix itself, so callers pass the name below it: "tca.model" with "missing"
// gives "lens.tca.model: missing". It does not return, which lets callers use a value or an
// optional straight after their check.
[[noreturn]] void Bad(const std::string& field, const std::string& what) {
  throw LensFieldError{"lens." + field + ": " + what};
}

double Number(const json& v, const std::string& field) {
  // The type is tested first because get<double>() on a string would throw the JSON library's own
  // error, not a LensFieldError.
  if (!v.is_number() || !std::isfinite(v.get<double>())) Bad(field, "must be a finite number");
  return v.get<double>();
}

std::string String(const json& v, const std::string& field) {
  if (!v.is_string()) Bad(field, "must be a string");
  return v.get<std::string>();
}

PointF Pair(const json& v, const std::string& field) {
  if (!v.is_array() || v.size() != 2) Bad(field, "must be an [x, y] pair");
  return {Number(v[0], field), Number(v[1], field)};
}

TcaModel TcaFromJson(const json& j) {
  if (!j.is_object()) Bad("tca", "must be an object");
  for (const auto& [key, value] : j.items()) {
    if (key != "model" && key != "red" && key != "blue") Bad("tca." + key, "unknown field");
  }
  if (!j.contains("model")) Bad("tca.model", "missing");
  const auto kind = TcaModelFromName(String(j["model"], "tca.model"));
  if (!kind) Bad("tca.model", "must be \"linear\" or \"poly3\"");
  TcaModel m{*kind, {}, {}};
  // The kind settles how many numbers each channel must have, so the model is read before "red"
  // and "blue".
  const auto terms = static_cast<std::size_t>(TcaModelTerms(*kind));
  for (const char* channel : {"red", "blue"}) {
    const std::string field = std::string("tca.") + channel;
    if (!j.contains(channel)) Bad(field, "missing");
    const json& k = j[channel];
    if (!k.is_array() || k.size() != terms) {
      Bad(field, "must hold " + std::to_string(terms) + " number" + (terms == 1 ? "" : "s") +
                     " for " + TcaModelName(*kind));
    }
    auto& to = channel[0] == 'r' ? m.red : m.blue;
    for (std::size_t i = 0; i < terms; ++i) to[i] = Number(k[i], field);
  }
  return m;
}

}  // namespace

LensSetting LensFromJson(const json& j) {
  if (!j.is_object()) throw LensFieldError{"lens: must be an object"};
  for (const auto& [key, value] : j.items()) {
    static const char* const kKeys[] = {"source", "model", "coefficients", "centre", "unit",
                                        "camera", "lens", "focal_length", "lines", "tca"};
    bool known = false;
    for (const char* k : kKeys) known = known || key == k;
    if (!known) Bad(key, "unknown field");
  }
  LensSetting s;
  if (!j.contains("source")) Bad("source", "missing");
  const std::string source = String(j["source"], "source");
  if (source == "none") {
    s.source = LensSource::kNone;
  } else if (source == "auto") {
    s.source = LensSource::kAuto;
  } else if (source == "hand") {
    s.source = LensSource::kHand;
  } else if (source == "fit") {
    s.source = LensSource::kFit;
  } else {
    Bad("source", "must be \"none\", \"auto\", \"hand\" or \"fit\"");
  }
  // True when just one of the two is there. The message names the absent one: a model alone gives
  // "lens.coefficients: missing (...)".
  if (j.contains("model") != j.contains("coefficients")) {
    Bad(j.contains("model") ? "coefficients" : "model", "missing (model and coefficients go together)");
  }
  if (j.contains("model")) {
    const auto kind = LensModelFromName(String(j["model"], "model"));
    if (!kind) Bad("model", "must be \"poly3\", \"poly5\", \"ptlens\" or \"division\"");
    const json& k = j["coefficients"];
    const auto terms = static_cast<std::size_t>(LensModelTerms(*kind));
    // The exact count also keeps the loop below inside the list: indexing a const JSON array past
    // its end is undefined.
    if (!k.is_array() || k.size() != terms) {
      Bad("coefficients", "must hold " + std::to_string(terms) + " numbers for " + LensModelName(*kind));
    }
    RadialModel m{*kind, {}};
    for (std::size_t i = 0; i < terms; ++i) m.k[i] = Number(k[i], "coefficients");
    s.model = m;
  }
  if (j.contains("centre") != j.contains("unit")) {
    Bad(j.contains("centre") ? "unit" : "centre", "missing (centre and unit go together)");
  }
  if (j.contains("centre")) {
    const double unit = Number(j["unit"], "unit");
    if (!(unit > 0)) Bad("unit", "must be positive");
    s.frame = LensFrame{Pair(j["centre"], "centre"), unit};
  }
  if (j.contains("camera")) s.camera = String(j["camera"], "camera");
  if (j.contains("lens")) s.lens = String(j["lens"], "lens");
  if (j.contains("focal_length")) {
    s.focal_length = Number(j["focal_length"], "focal_length");
    if (!(*s.focal_length > 0)) Bad("focal_length", "must be positive");
  }
  if (j.contains("lines")) {
    const json& lines = j["lines"];
    if (!lines.is_array()) Bad("lines", "must be a list of lines");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string field = "lines[" + std::to_string(i) + "]";
      // Two points always lie on a straight line, so they could not show any bend; three is the
      // least that can. The index counts from 0: a fault in the second line is reported as
      // "lens.lines[1]".
      if (!lines[i].is_array() || lines[i].size() < 3) Bad(field, "must hold 3 or more [x, y] pairs");
      MarkedLine line;
      for (const json& p : lines[i]) line.push_back(Pair(p, field));
      s.lines.push_back(std::move(line));
    }
  }
  if (j.contains("tca")) {
    s.tca = TcaFromJson(j["tca"]);
    // Through this rule the source "none" takes no "tca" either, since it refuses the model that
    // "tca" needs.
    if (!s.model) Bad("tca", "goes with a model");
  }
  if (s.source == LensSource::kHand && !s.model) Bad("model", "missing (a lens by hand needs it)");
  // A fit may come without its lines once it carries a result, and without a result as long as the
  // lines are there to make it from.
  if (s.source == LensSource::kFit && !s.found() && s.lines.empty()) {
    Bad("lines", "missing (a fit needs them, or the model it found)");
  }
  // The camera and lens names and the focal length are let through with "none".
  if (s.source == LensSource::kNone && (s.model || s.frame || !s.lines.empty())) {
    Bad("source", "\"none\" takes no model, frame or lines");
  }
  return s;
}

// ordered_json keeps keys in the order they are set, so the order of the steps here is the order
// in the file. The model goes out with its coefficients and the centre with its unit, as
// LensFromJson demands of each pair.
ordered_json LensToJson(const LensSetting& s) {
  ordered_json j = ordered_json::object();
  j["source"] = LensSourceName(s.source);
  if (s.model) {
    j["model"] = LensModelName(s.model->kind);
    ordered_json k = ordered_json::array();
    for (int i = 0; i < LensModelTerms(s.model->kind); ++i) k.push_back(s.model->k[static_cast<std::size_t>(i)]);
    j["coefficients"] = k;
  }
  if (s.frame) {
    // The JSON library makes a braced list of two numbers an array, so this is [x, y]; the points
    // of the lines below rely on the same.
    j["centre"] = {s.frame->centre.x, s.frame->centre.y};
    j["unit"] = s.frame->unit;
  }
  if (s.tca) {
    ordered_json tca = ordered_json::object();
    tca["model"] = TcaModelName(s.tca->kind);
    for (const auto& [name, terms] : {std::pair{"red", &s.tca->red}, std::pair{"blue", &s.tca->blue}}) {
      ordered_json k = ordered_json::array();
      for (int i = 0; i < TcaModelTerms(s.tca->kind); ++i) k.push_back((*terms)[static_cast<std::size_t>(i)]);
      tca[name] = k;
    }
    j["tca"] = tca;
  }
  if (!s.camera.empty()) j["camera"] = s.camera;
  if (!s.lens.empty()) j["lens"] = s.lens;
  if (s.focal_length) j["focal_length"] = *s.focal_length;
  if (!s.lines.empty()) {
    ordered_json lines = ordered_json::array();
    for (const MarkedLine& line : s.lines) {
      ordered_json points = ordered_json::array();
      for (const PointF& p : line) points.push_back({p.x, p.y});
      lines.push_back(points);
    }
    j["lines"] = lines;
  }
  return j;
}

}  // namespace texcut
