#pragma once

#include "finish/height_map.h"
#include "finish/map_plane.h"
#include "finish/normal_map.h"
#include "finish/texture.h"

namespace texcut {

// Relief read from a texture photographed under diffuse, overcast light.
// There a texel's brightness falls for two reasons: its tilt turns it away
// from part of the sky, to (1 + cos tilt) / 2 of what it would see flat, and
// the relief around it hides more of the sky the deeper it lies. Only the
// second says where it is low: read as depth, the first makes a moat of a
// dome's dark flanks and a ditch of a bevel. So the height is read twice:
// once from the luminance, to know where it slopes, and again from the
// luminance with the darkening those slopes explain taken out.

// The brightness (perceptual luminance) of open, flat ground, as the most a
// compensated texel may reach: no texel under a sky sees more than the open
// sky, and what is brighter is lit otherwise (by a sun), which no tilt
// explains. Taken as the level of the brightest tenth of the texels, where
// the open, flat ones are.
float OpenSkyLevel(const MapPlane& luminance);

// The perceptual luminance with the darkening of the tilt taken out: each
// texel brightened by the cube root of 2 / (1 + cos tilt), the tilt being
// that of `relief` at its texel (central differences) with the normal map's
// `strength` (NormalOptions::strength), though to no more than `ceiling`; a
// texel already brighter stays as it is. A strength of 0 leaves all as it is.
MapPlane TiltCompensatedLuminance(const MapPlane& luminance, const MapPlane& relief, float strength, float ceiling,
                                  EdgeMode edges);

// How steep the plain reading's relief is taken for its tilt: as the normal
// map takes it by default (NormalOptions::strength), whatever strength the
// normals are then made with, so that the height map does not change with it.
inline constexpr float kTiltStrength = NormalOptions{}.strength;

// The relief (as ComputeRelief) of the tilt-compensated luminance, the tilt
// that of the plain reading at kTiltStrength; the options must pass
// CheckHeightOptions.
MapPlane ComputeDiffuseRelief(const LinearTexture& texture, const HeightOptions& options);

}  // namespace texcut
