#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace texcut {

// A material as a glTF 2.0 file: one unit quad (x and y from -0.5 to 0.5,
// facing +z, the texture upright on it) with the maps bound. Each map is a
// file name relative to the .gltf file; an empty one is left out.
struct GltfMaterial {
  std::string name = "texture";
  std::string base_colour;  // sRGB colour
  std::string normal;       // tangent-space normals, green up (as glTF reads them)
  std::string occlusion;    // grey, read from its red channel
  // glTF has no slot for height: it is listed as an image and texture and
  // named in the material's extras as "heightTexture".
  std::string height;
  // A tiling texture repeats beyond the quad; otherwise its edges clamp.
  bool tiling = false;
  // The quad's vertices: embedded in the .gltf as a data URI, or in a .bin
  // file of the same name beside it.
  bool embed_buffer = true;
};

// The JSON text of the material; `buffer_uri` is where its vertices are,
// when not embedded.
std::string GltfMaterialJson(const GltfMaterial& material, const std::string& buffer_uri);

// The quad's vertex data as stored in the buffer.
std::vector<std::uint8_t> GltfQuadBuffer();

// Writes the .gltf (and, when not embedded, the .bin beside it, before it).
// Each file appears whole or not at all. On failure returns false and, when
// `error` is given, says why there.
bool WriteGltfMaterial(const GltfMaterial& material, const char* path,
                       std::string* error = nullptr);

}  // namespace texcut
