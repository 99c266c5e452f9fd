/*
 * Reads the "maps" object of a corner file into a MaterialOutput and writes it back. Reading
 * checks the keys against kKeys, then overwrites the defaults field by field, so a key left out
 * keeps the default of MaterialOutput. It needs `bad` to throw, because values are converted or
 * pointers followed right after a complaint. A new key must be added to kKeys as well as to the
 * reader and the writer.
 */
#include "app/corner_file_maps.h"

#include <cmath>
#include <string>

namespace texcut {

namespace {

constexpr const char* kKeys[] = {"make", "depth", "normal_y", "height_strength",
                                 "normal_strength", "ao_strength", "material"};

double Strength(const nlohmann::json& maps, const char* key, double fallback, FieldComplaint bad) {
  const auto it = maps.find(key);
  if (it == maps.end()) return fallback;
  const std::string field = std::string("maps.") + key;
  // The range leaves out 0 and takes in 1000: 0 and 1000.5 are refused, 0.01 and 1000 pass.
  if (!it->is_number() || !(it->get<double>() > 0) || it->get<double>() > 1000) {
    bad(field, "must be a number above 0, at most 1000");
  }
  return it->get<double>();
}

}  // namespace

MaterialOutput ReadMapFields(const nlohmann::json& doc, FieldComplaint bad) {
  MaterialOutput m;
  const auto it = doc.find("maps");
  if (it == doc.end()) return m;
  if (!it->is_object()) bad("maps", "must be an object");
  for (const auto& [key, value] : it->items()) {
    bool known = false;
    for (const char* k : kKeys) known = known || key == k;
    if (!known) bad("maps." + key, "unknown field");
  }
  if (const auto make = it->find("make"); make != it->end()) {
    if (!make->is_array()) bad("maps.make", "must be a list of \"height\", \"normal\" and \"ao\"");
    for (const auto& item : *make) {
      const std::string name = item.is_string() ? item.get<std::string>() : "";
      // Points at the flag the name stands for, which doubles as the mark that it was seen: in
      // ["height", "height"] the second finds its flag set and is refused. An unknown name or an
      // item that is not a string gives a null pointer, tested before it is followed.
      bool* slot = name == "height" ? &m.maps.height : name == "normal" ? &m.maps.normal
                 : name == "ao" ? &m.maps.occlusion : nullptr;
      if (slot == nullptr || *slot) bad("maps.make", "must list \"height\", \"normal\" and \"ao\", each once");
      *slot = true;
    }
  }
  if (const auto depth = it->find("depth"); depth != it->end()) {
    // A number written as 8.0 is refused too, as JSON reads it as floating point.
    if (!depth->is_number_integer() || (depth->get<std::int64_t>() != 8 && depth->get<std::int64_t>() != 16)) {
      bad("maps.depth", "must be 8 or 16");
    }
    m.depth = static_cast<int>(depth->get<std::int64_t>());
  }
  if (const auto y = it->find("normal_y"); y != it->end()) {
    const std::string text = y->is_string() ? y->get<std::string>() : "";
    if (text != "up" && text != "down") bad("maps.normal_y", "must be \"up\" or \"down\"");
    m.normal_y = text == "up" ? NormalY::kUp : NormalY::kDown;
  }
  m.height_strength = Strength(*it, "height_strength", m.height_strength, bad);
  m.normal_strength = Strength(*it, "normal_strength", m.normal_strength, bad);
  m.ao_strength = Strength(*it, "ao_strength", m.ao_strength, bad);
  if (const auto material = it->find("material"); material != it->end()) {
    if (!material->is_string() || material->get<std::string>().empty()) {
      bad("maps.material", "must be the name of a .gltf file");
    }
    m.material = material->get<std::string>();
    // JSON can carry a NUL as an escape, and a C file name would end there.
    if (m.material.find('\0') != std::string::npos) bad("maps.material", "must not hold a NUL character");
  }
  return m;
}

void WriteMapFields(nlohmann::ordered_json& doc, const MaterialOutput& m) {
  if (!m.any()) return;
  nlohmann::ordered_json maps = nlohmann::ordered_json::object();
  nlohmann::ordered_json make = nlohmann::ordered_json::array();
  if (m.maps.height) make.push_back("height");
  if (m.maps.normal) make.push_back("normal");
  if (m.maps.occlusion) make.push_back("ao");
  maps["make"] = make;
  // 0 means no depth was chosen; it must stay out of the file, as the reader takes only 8 or 16.
  if (m.depth != 0) maps["depth"] = m.depth;
  maps["normal_y"] = m.normal_y == NormalY::kUp ? "up" : "down";
  maps["height_strength"] = m.height_strength;
  maps["normal_strength"] = m.normal_strength;
  maps["ao_strength"] = m.ao_strength;
  if (!m.material.empty()) maps["material"] = m.material;
  doc["maps"] = maps;
}

}  // namespace texcut
