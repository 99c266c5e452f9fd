/*
 * Reads the "finish" object of a corner file into FinishOptions and writes it back. Reading starts
 * from the defaults and replaces only what the object names; it counts on `bad` to throw, since
 * the code after each complaint uses the value as if it were good.
 */
#include "app/corner_file_finish.h"

namespace texcut {

FinishOptions ReadFinishFields(const nlohmann::json& doc, FieldComplaint bad) {
  FinishOptions finish;
  const auto it = doc.find("finish");
  if (it == doc.end()) return finish;
  if (!it->is_object()) bad("finish", "must be an object");
  for (const auto& [key, value] : it->items()) {
    // Refused so that a misspelt key does not pass silently as a default.
    if (key != "light" && key != "light_scale" && key != "tile") bad("finish." + key, "unknown field");
  }
  if (const auto light = it->find("light"); light != it->end()) {
    const auto mode = light->is_string() ? ParseLightMode(light->get<std::string>()) : std::nullopt;
    if (!mode) bad("finish.light", "must be \"as-shot\", \"flat\" or \"keep-colour\"");
    finish.light = *mode;
  }
  if (const auto scale = it->find("light_scale"); scale != it->end()) {
    // Compared at 64 bits before narrowing, so 4294967297 is refused instead of becoming 1.
    if (!scale->is_number_integer() || scale->get<std::int64_t>() < kMinLightScale ||
        scale->get<std::int64_t>() > kMaxLightScale) {
      bad("finish.light_scale", "must be a whole number from " + std::to_string(kMinLightScale) +
                                    " to " + std::to_string(kMaxLightScale));
    }
    finish.light_scale = static_cast<std::int32_t>(scale->get<std::int64_t>());
  }
  if (const auto tile = it->find("tile"); tile != it->end()) {
    if (!tile->is_boolean()) bad("finish.tile", "must be true or false");
    finish.tile = tile->get<bool>();
  }
  return finish;
}

void WriteFinishFields(nlohmann::ordered_json& doc, const FinishOptions& finish) {
  if (!finish.any()) return;
  nlohmann::ordered_json steps = nlohmann::ordered_json::object();
  steps["light"] = LightModeName(finish.light);
  // A scale of 0 means none was set.
  if (finish.light_scale > 0) steps["light_scale"] = finish.light_scale;
  if (finish.tile) steps["tile"] = true;
  doc["finish"] = steps;
}

}  // namespace texcut
