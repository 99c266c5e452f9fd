/*
 * Reads and changes the map part of the output settings. Slot and StrengthSlot turn a MaterialMap
 * into a reference to its field, and the getters and setters go through them, so a new map needs a
 * case in both. The setters take the settings by value and return the changed copy, leaving the
 * caller's own untouched.
 */
#include "app/precise/output_maps.h"

namespace texcut {

namespace {

// For the settings as they are (const) and as they are changed.
template <class Output>
auto& Slot(Output& maps, MaterialMap map) {
  switch (map) {
    case MaterialMap::kHeight: return maps.maps.height;
    case MaterialMap::kNormal: return maps.maps.normal;
    case MaterialMap::kOcclusion: break;
  }
  return maps.maps.occlusion;
}

// Returns a reference that is const when `maps` is, so one switch serves both reading and writing.
template <class Output>
auto& StrengthSlot(Output& maps, MaterialMap map) {
  switch (map) {
    case MaterialMap::kHeight: return maps.height_strength;
    case MaterialMap::kNormal: return maps.normal_strength;
    case MaterialMap::kOcclusion: break;
  }
  return maps.ao_strength;
}

}  // namespace

bool MapOn(const MaterialOutput& maps, MaterialMap map) {
  return Slot(maps, map);
}

double MapStrength(const MaterialOutput& maps, MaterialMap map) {
  return StrengthSlot(maps, map);
}

OutputSettings WithMap(OutputSettings settings, MaterialMap map, bool on) {
  Slot(settings.maps, map) = on;
  return settings;
}

OutputSettings WithNormalY(OutputSettings settings, NormalY y) {
  settings.maps.normal_y = y;
  return settings;
}

OutputSettings WithMapStrength(OutputSettings settings, MaterialMap map, double strength) {
  // Written as `!(... > 0)` so that NaN is refused too.
  if (!(strength > 0) || strength > kMaxMapStrength) return settings;
  StrengthSlot(settings.maps, map) = strength;
  return settings;
}

OutputSettings WithMapDepth(OutputSettings settings, int depth) {
  // A refused depth returns the settings unchanged and reports nothing, as a refused strength
  // does.
  if (depth != 0 && depth != 8 && depth != 16) return settings;
  settings.maps.depth = depth;
  return settings;
}

}  // namespace texcut
