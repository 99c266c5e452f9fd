#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "finish/material_maps.h"
#include "finish/normal_map.h"

namespace texcut {

// What is written beside a finished texture, and how: the maps made from
// it, the bits of its PNG files and a glTF material binding them.
struct MaterialOutput {
  MaterialMapSet maps;
  // Bits per sample of the PNG files: 0 for each file's own (8 for the
  // texture, the normals and the occlusion; 16 for the height, which steps
  // at 8), else 8 or 16 for all of them.
  int depth = 0;
  NormalY normal_y = NormalY::kUp;
  // Kept as double so that a corner file gives back the number it was given.
  double height_strength = HeightOptions{}.strength;
  double normal_strength = NormalOptions{}.strength;
  double ao_strength = OcclusionOptions{}.strength;
  std::string material;  // a .gltf file, or empty

  bool any_map() const { return maps.height || maps.normal || maps.occlusion; }
  bool any() const { return any_map() || depth != 0 || !material.empty(); }
  friend bool operator==(const MaterialOutput&, const MaterialOutput&) = default;
};

// The map options ComputeMaterialMaps takes; `wrap` for a tiling texture.
MaterialMapOptions MapOptionsOf(const MaterialOutput& output, bool wrap);

enum class TextureFileType { kBmp, kPng, kTga, kExr, kDds };
// By the name's extension, in any case; nothing for any other.
std::optional<TextureFileType> TextureFileTypeOf(const std::string& path);
// "bmp", "png", "tga", "exr", "dds".
const char* TextureFileTypeName(TextureFileType type);
// For messages: ".bmp, .png, .tga, .exr or .dds".
const char* TextureFileExtensions();

enum class TextureFileContent { kTexture, kHeight, kNormal, kOcclusion, kMaterial };

struct PlannedFile {
  TextureFileContent content = TextureFileContent::kTexture;
  std::string role;  // "the output", "the height map" ... for messages
  std::string path;
  TextureFileType type = TextureFileType::kPng;  // not for the material
  int bits = 8;                                  // PNG only
};

// NAME.EXT to NAME_SUFFIX.EXT, in the same folder.
std::string MapPath(const std::string& output, const char* suffix);

// Whether the output needs more than the classic writers: maps, a material,
// 16 bits, or a format they do not know.
bool NeedsTextureFiles(const std::string& output, const MaterialOutput& m);

// The files `output` and `m` make, texture first and material last, or why
// they cannot be made (an extension that cannot hold a file, options that
// contradict each other). Needs no file.
std::variant<std::vector<PlannedFile>, std::string> PlanTextureFiles(const std::string& output,
                                                                     const MaterialOutput& m);

}  // namespace texcut
