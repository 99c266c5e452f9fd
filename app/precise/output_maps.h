#pragma once

#include "app/precise/output_settings.h"

namespace texcut {

// The maps of the output settings, written beside the texture as
// `texcut-cli extract --maps` writes them: "Height map" (Ctrl+H), "Normal
// map" (Ctrl+N) and "Occlusion map" (Ctrl+O), the normals' Y, the strengths
// and the bits of the PNG files. A material a corner file brought is kept.
enum class MaterialMap { kHeight, kNormal, kOcclusion };

bool MapOn(const MaterialOutput& maps, MaterialMap map);
// The strength the map is made with; the height's counts for every map, as
// the others come from it.
double MapStrength(const MaterialOutput& maps, MaterialMap map);

// One map on or off, the others and every strength kept.
OutputSettings WithMap(OutputSettings settings, MaterialMap map, bool on);
OutputSettings WithNormalY(OutputSettings settings, NormalY y);
// A strength above 0 and at most kMaxMapStrength, as corner files take it;
// any other leaves the settings as they are.
inline constexpr double kMaxMapStrength = 1000;
OutputSettings WithMapStrength(OutputSettings settings, MaterialMap map, double strength);
// Bits per sample of the PNG files: 0 for each file's own, 8 or 16 for all;
// any other leaves the settings as they are.
OutputSettings WithMapDepth(OutputSettings settings, int depth);

}  // namespace texcut
