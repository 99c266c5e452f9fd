#pragma once

#include "finish/height_map.h"
#include "finish/map_plane.h"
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

// The perceptual luminance with the darkening of the tilt taken out: each
// texel brightened by the cube root of 2 / (1 + cos tilt), the tilt being
// that of `relief` (a Sobel filter, as the normal map takes it) steepened
// `scale` times. A scale of 0 leaves it as it is.
MapPlane TiltCompensatedLuminance(const MapPlane& luminance, const MapPlane& relief, float scale, EdgeMode edges);

// How steep `relief` must stand for its tilt to explain the most of the
// luminance's darkening: the scale (0 to kMaxTiltScale, in steps of 1/4)
// that leaves the least variance in the logarithm of the compensated
// luminance. Under a low sun the lit flanks brighten past anything a tilt
// explains, and the scale falls towards 0.
inline constexpr float kMaxTiltScale = 64.0f;
float TiltScale(const MapPlane& luminance, const MapPlane& relief, EdgeMode edges);

// The relief (as ComputeRelief) of the tilt-compensated luminance; the
// options must pass CheckHeightOptions.
MapPlane ComputeDiffuseRelief(const LinearTexture& texture, const HeightOptions& options);

}  // namespace texcut
