#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "finish/map_plane.h"
#include "finish/texture.h"

namespace texcut::bench {

// A tiling height field in texels (so its slopes are true slopes), and how
// it looks as a photograph.
struct HeightField {
  std::string name;
  MapPlane height;
  MapPlane albedo;  // 0..1, linear
};

HeightField Bumps(std::int32_t size, std::uint32_t seed);
// The bumps pressed in: pits, which an even sky lights otherwise than domes
// (their bottoms see less of it, a dome's top all of it).
HeightField Dents(std::int32_t size, std::uint32_t seed);
HeightField Bricks(std::int32_t size, std::uint32_t seed);
HeightField Noise(std::int32_t size, std::uint32_t seed);

// Unit normals of the field (x right, y up the picture, z out), from
// central differences with wrap-around.
void TrueNormals(const MapPlane& height, MapPlane& nx, MapPlane& ny, MapPlane& nz);

// The field under an even, overcast sky: the cosine-weighted sky each texel
// sees past the horizon the field casts around it (occlusion included).
LinearTexture RenderOvercast(const HeightField& field);
// Under a low sun from the left (20 degrees up), with the shadows it casts,
// and a little sky.
LinearTexture RenderRaking(const HeightField& field);

}  // namespace texcut::bench
