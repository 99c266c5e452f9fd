#pragma once

#include <optional>
#include <string>

#include "finish/map_plane.h"

namespace texcut {

// Which way a normal map's green points: up the picture, as OpenGL, glTF,
// Blender, Godot and Unity read it, or down, as DirectX engines do.
enum class NormalY { kUp, kDown };

struct NormalOptions {
  // How many texels high the whole height range 0..1 stands: slopes, and
  // so the tilt of the normals, grow with it.
  float strength = 6.0f;
  NormalY y = NormalY::kUp;
  EdgeMode edges = EdgeMode::kClamp;
};

std::optional<std::string> CheckNormalOptions(const NormalOptions& options);

// Unit normals in tangent space, one plane per axis, each -1..1: x to the
// right of the picture, y up or down it as the options say, z out of it.
struct NormalMap {
  MapPlane x, y, z;
  std::int32_t width() const { return x.width; }
  std::int32_t height() const { return x.height; }
};

// The normals of a height map, from its slopes (a Sobel filter) scaled by
// the strength; the options must pass CheckNormalOptions.
NormalMap ComputeNormals(const MapPlane& height, const NormalOptions& options);

}  // namespace texcut
