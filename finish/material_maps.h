#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "finish/height_map.h"
#include "finish/map_plane.h"
#include "finish/normal_map.h"
#include "finish/occlusion_map.h"
#include "finish/texture.h"

namespace texcut {

// Which maps to make beside a texture; the height is made whenever another
// is asked for, as both come from it.
struct MaterialMapSet {
  bool height = false;
  bool normal = false;
  bool occlusion = false;
  friend bool operator==(const MaterialMapSet&, const MaterialMapSet&) = default;
};

struct MaterialMapOptions {
  MaterialMapSet maps;
  // For a texture that tiles: every blur and slope wraps around its edges,
  // so that every map tiles too. Overrides the edges of the options below.
  bool wrap = false;
  HeightOptions height;
  NormalOptions normal;
  OcclusionOptions occlusion;
};

// The first reason the options cannot be used; nothing when they can.
std::optional<std::string> CheckMaterialMapOptions(const MaterialMapOptions& options);

// The maps asked for; those not asked for stay empty (width 0).
struct MaterialMaps {
  MapPlane height;      // 0..1, 0 lowest
  NormalMap normal;     // unit vectors, -1..1 per axis
  MapPlane occlusion;   // 0..1, 1 open
};

// The options must pass CheckMaterialMapOptions. Throws std::bad_alloc when
// the memory is not there. The same bytes whatever the thread count.
MaterialMaps ComputeMaterialMaps(const LinearTexture& texture, const MaterialMapOptions& options);

// A 0..1 plane as 16-bit or 8-bit grey, rounded to nearest and clamped.
std::vector<std::uint16_t> ToGrey16(const MapPlane& plane);
std::vector<std::uint8_t> ToGrey8(const MapPlane& plane);
// Normals as 8-bit RGB, 3 bytes per texel: each axis -1..1 to 0..255
// (flat is 128, 128, 255 after rounding 127.5 up).
std::vector<std::uint8_t> NormalToRgb8(const NormalMap& normals);

}  // namespace texcut
