/*
 * Turns the options for the files written beside a texture into settings. The map list is read
 * first, because the normal direction and the three strengths are accepted only when the map they
 * serve is switched on, be it by this command line or by what the caller had already put in the
 * settings. An absent option leaves its setting alone, and the first bad one ends the parse with
 * its message.
 */
#include "cli/material_options.h"

#include <cmath>
#include <sstream>

#include "cli/projective_commands.h"

namespace texcut::cli {

namespace {

// Null means the option was not given, which differs from one given with empty text; the pointer
// reaches into `a` and lasts no longer than its entry.
const std::string* Find(const Arguments& a, const char* name) {
  const auto it = a.options.find(name);
  return it == a.options.end() ? nullptr : &it->second;
}

bool ParseMapList(const std::string& text, MaterialMapSet& maps, std::string& error) {
  std::stringstream list(text);
  std::string item;
  bool any = false;
  while (std::getline(list, item, ',')) {
    bool* slot = item == "height" ? &maps.height : item == "normal" ? &maps.normal
               : item == "ao" ? &maps.occlusion : nullptr;
    // A slot already true is a repeat, so "ao,ao" stops at the second item; `maps` must therefore
    // come in all false.
    if (slot == nullptr || *slot) {
      error = "invalid maps '" + text + "': list height, normal and ao, each once, with commas";
      return false;
    }
    *slot = any = true;
  }
  // getline yields no item after a final comma, so "height," would pass without the second test;
  // `any` being true means the text is not empty when back() is called.
  if (!any || text.back() == ',') {
    error = "invalid maps '" + text + "': list height, normal and ao, each once, with commas";
    return false;
  }
  return true;
}

// A strength: a finite number above 0.
bool ParseStrength(const Arguments& a, const char* name, bool wanted, const char* map, double& value,
                   std::string& error) {
  const std::string* text = Find(a, name);
  if (text == nullptr) return true;
  if (!wanted) {
    error = std::string(name) + " needs --maps with " + map;
    return false;
  }
  const auto v = ParseReal(*text);
  if (!v || !std::isfinite(*v) || !(*v > 0) || *v > 1000) {
    // Skips the two dashes, so the message names "--ao-strength" as "ao-strength".
    error = "invalid " + std::string(name + 2) + " '" + *text + "': give a number above 0, at most 1000";
    return false;
  }
  value = *v;
  return true;
}

}  // namespace

bool HasMaterialOptions(const Arguments& a) {
  for (const char* name : kMaterialOptionNames) {
    if (a.options.count(name)) return true;
  }
  return false;
}

bool ParseMaterialOptions(const Arguments& a, MaterialOutput& m, std::string& error) {
  // The list given replaces any a corner file had.
  if (const std::string* text = Find(a, "--maps")) {
    m.maps = {};
    if (!ParseMapList(*text, m.maps, error)) return false;
  }
  if (const std::string* text = Find(a, "--normal-y")) {
    if (*text != "up" && *text != "down") {
      error = "invalid normal-y '" + *text + "': use up or down";
      return false;
    }
    if (!m.maps.normal) {
      error = "--normal-y needs --maps with normal";
      return false;
    }
    m.normal_y = *text == "up" ? NormalY::kUp : NormalY::kDown;
  }
  // The normals and the occlusion come from the height, so its strength
  // counts for every map.
  if (!ParseStrength(a, "--height-strength", m.any_map(), "a map", m.height_strength, error) ||
      !ParseStrength(a, "--normal-strength", m.maps.normal, "normal", m.normal_strength, error) ||
      !ParseStrength(a, "--ao-strength", m.maps.occlusion, "ao", m.ao_strength, error)) {
    return false;
  }
  if (const std::string* text = Find(a, "--depth")) {
    if (*text != "8" && *text != "16") {
      error = "invalid depth '" + *text + "': use 8 or 16";
      return false;
    }
    m.depth = *text == "8" ? 8 : 16;
  }
  if (const std::string* text = Find(a, "--material")) {
    if (text->empty()) {
      error = "--material needs a file name ending in .gltf";
      return false;
    }
    m.material = *text;
  }
  return true;
}

}  // namespace texcut::cli
