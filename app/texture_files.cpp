/*
 * Decides which files an output name and its options call for, without touching the disk. The
 * extension of the output fixes one picture type for the texture and its maps; PlanTextureFiles
 * then checks the options, derives the map names, settles the bits of each file and appends the
 * material. It returns either the list or a message for the user, and stops at the first
 * contradiction it meets.
 */
#include "app/texture_files.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

namespace texcut {

namespace {

// Read both ways: from extension to type and from type to name. Entries are lower case with the
// dot, which the lookups rely on.
constexpr std::array<std::pair<const char*, TextureFileType>, 5> kTypes = {{
    {".bmp", TextureFileType::kBmp},
    {".png", TextureFileType::kPng},
    {".tga", TextureFileType::kTga},
    {".exr", TextureFileType::kExr},
    {".dds", TextureFileType::kDds},
}};

// Changes ASCII letters only, whatever the locale; the bytes of UTF-8 characters pass through
// untouched.
std::string Lower(std::string text) {
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return text;
}

bool EightBitOnly(TextureFileType type) {
  return type == TextureFileType::kBmp || type == TextureFileType::kTga;
}

}  // namespace

MaterialMapOptions MapOptionsOf(const MaterialOutput& output, bool wrap) {
  MaterialMapOptions options;
  options.maps = output.maps;
  options.wrap = wrap;
  options.height.strength = static_cast<float>(output.height_strength);
  options.normal.strength = static_cast<float>(output.normal_strength);
  options.normal.y = output.normal_y;
  options.occlusion.strength = static_cast<float>(output.ao_strength);
  return options;
}

// Only the last extension counts: "wood.old.PNG" is a PNG. A name such as ".png" has no extension
// by the rules of std::filesystem and gives nothing.
std::optional<TextureFileType> TextureFileTypeOf(const std::string& path) {
  const std::string extension = Lower(std::filesystem::path(path).extension().string());
  for (const auto& [known, type] : kTypes) {
    if (extension == known) return type;
  }
  return std::nullopt;
}

const char* TextureFileTypeName(TextureFileType type) {
  for (const auto& [known, t] : kTypes) {
    // Skips the dot; the result points into a string literal, so it stays valid.
    if (t == type) return known + 1;
  }
  return "unknown";
}

const char* TextureFileExtensions() { return ".bmp, .png, .tga, .exr or .dds"; }

// The suffix goes before the last extension, spelled as given: out/wood.PNG with "ao" becomes
// out/wood_ao.PNG.
std::string MapPath(const std::string& output, const char* suffix) {
  const std::filesystem::path path(output);
  std::filesystem::path named = path;
  named.replace_filename(path.stem().string() + "_" + suffix + path.extension().string());
  return named.string();
}

// An unknown extension alone gives false here; a depth of 8 gives true even for a plain PNG, since
// any() counts every depth but 0.
bool NeedsTextureFiles(const std::string& output, const MaterialOutput& m) {
  const auto type = TextureFileTypeOf(output);
  return m.any() || (type && (*type == TextureFileType::kExr || *type == TextureFileType::kDds));
}

std::variant<std::vector<PlannedFile>, std::string> PlanTextureFiles(const std::string& output,
                                                                     const MaterialOutput& m) {
  const auto type = TextureFileTypeOf(output);
  if (!type) {
    return "unknown output type '" + output + "': use " + TextureFileExtensions();
  }
  if (m.depth != 0 && m.depth != 8 && m.depth != 16) return std::string("--depth takes 8 or 16");
  // BMP and TGA hold 8 bits, and take --depth 8 for a height that would
  // have 16; EXR and DDS have their own.
  if (m.depth != 0 && (*type == TextureFileType::kExr || *type == TextureFileType::kDds)) {
    return std::string("--depth applies to .png, .bmp and .tga files only: '") + output + "' is ." +
           TextureFileTypeName(*type);
  }
  // Whether the texture tiles is not known at this point, so the options are checked with wrapping
  // off.
  if (auto why = CheckMaterialMapOptions(MapOptionsOf(m, false))) return *why;
  std::vector<PlannedFile> files;
  const auto add = [&](TextureFileContent content, const char* role, std::string path, int bits) {
    // A depth that was asked for overrides the file's own: with --depth 8 the height map drops
    // from 16 bits to 8.
    files.push_back({content, role, std::move(path), *type, m.depth != 0 ? m.depth : bits});
  };
  add(TextureFileContent::kTexture, "the output", output, 8);
  if (m.maps.height) add(TextureFileContent::kHeight, "the height map", MapPath(output, "height"), 16);
  if (m.maps.normal) add(TextureFileContent::kNormal, "the normal map", MapPath(output, "normal"), 8);
  if (m.maps.occlusion) add(TextureFileContent::kOcclusion, "the occlusion map", MapPath(output, "ao"), 8);
  // Runs on the settled bits. A .bmp output with a height map and no depth is refused for the
  // height's 16 bits, with --depth 8 offered; with --depth 16 the texture itself is refused,
  // without that hint. substr(4) cuts "the " from the role.
  for (const PlannedFile& f : files) {
    if (EightBitOnly(f.type) && f.bits == 16) {
      const std::string what = f.content == TextureFileContent::kTexture ? "texture" : f.role.substr(4);
      return "a 16-bit " + what + " can't be written as ." + TextureFileTypeName(f.type) +
             ": use .png, .exr or .dds" + (m.depth == 0 ? ", or --depth 8" : "");
    }
  }
  if (!m.material.empty()) {
    if (Lower(std::filesystem::path(m.material).extension().string()) != ".gltf") {
      return "the material '" + m.material + "' must be a .gltf file";
    }
    if (*type != TextureFileType::kPng) {
      return std::string("--material needs .png files: glTF 2.0 reads PNG and JPEG images, not .") +
             TextureFileTypeName(*type);
    }
    if (m.normal_y == NormalY::kDown) {
      return std::string("--normal-y down contradicts --material: glTF reads normals with green up");
    }
    // Added after the bit check, which is meant for pictures, and last in the list; its type and
    // bits are only fillers.
    files.push_back({TextureFileContent::kMaterial, "the material", m.material, *type, 8});
  }
  return files;
}

}  // namespace texcut
