#pragma once

#include <optional>
#include <string>
#include <vector>

#include "finish/map_plane.h"

namespace texcut {

// Ambient occlusion as cavity: how far each texel lies below the mean height
// around it, at scales an octave apart (radius 2^(k+1) texels for weight k),
// weighted and summed.
struct OcclusionOptions {
  std::vector<float> weights = {1.0f, 1.0f, 1.0f, 0.5f};
  // Darkening per unit of cavity: at 1, a texel a whole height range below
  // its surroundings at every scale would be black.
  float strength = 3.0f;
  EdgeMode edges = EdgeMode::kClamp;
};

std::optional<std::string> CheckOcclusionOptions(const OcclusionOptions& options);

// Occlusion 0..1 (1 open to the sky) of a height map 0..1; the options must
// pass CheckOcclusionOptions.
MapPlane ComputeOcclusion(const MapPlane& height, const OcclusionOptions& options);

}  // namespace texcut
