#pragma once

#include <optional>
#include <string>
#include <vector>

#include "finish/map_plane.h"
#include "finish/texture.h"

namespace texcut {

// How the height comes out of a texture's luminance: the luminance split
// into bands an octave apart, each weighted and summed. Band 0 is the finest
// (between the texel and a blur of radius 1), band k lies between blurs of
// radius 2^(k-1) and 2^k texels; what is coarser than the last band is left
// out, so that light falling off across the texture raises nothing.
struct HeightOptions {
  std::vector<float> weights = {0.25f, 0.5f, 1.0f, 1.0f, 1.0f, 0.5f};
  // Contrast of the result: at 1, the mean height +- 3 standard deviations
  // spans 0..1. What falls outside is clamped.
  float strength = 1.0f;
  EdgeMode edges = EdgeMode::kClamp;
};

// Why the options cannot be used ("height weights: ..."); nothing when they can.
std::optional<std::string> CheckHeightOptions(const HeightOptions& options);

// Luminance on a perceptual scale (the cube root of linear luminance), the
// brightness height is read from.
MapPlane PerceptualLuminance(const LinearTexture& texture);

// Height 0..1 (0 lowest), as the options say; the options must pass
// CheckHeightOptions.
MapPlane ComputeHeight(const LinearTexture& texture, const HeightOptions& options);
MapPlane HeightFromLuminance(const MapPlane& luminance, const HeightOptions& options);

// The same height before it is clamped to 0..1: what a deep pit or a tall
// dome on an even plane reaches past 3 standard deviations keeps its slopes,
// which the normals are made from.
MapPlane ComputeRelief(const LinearTexture& texture, const HeightOptions& options);
MapPlane ReliefFromLuminance(const MapPlane& luminance, const HeightOptions& options);
// The relief clamped to the height map's 0..1.
MapPlane ClampHeight(MapPlane relief);

}  // namespace texcut
