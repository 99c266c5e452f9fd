/*
 * Describes a textured quad as glTF JSON and stores its vertex data either inside that text or in
 * a separate binary file. The geometry is constant; names, texture references, the wrap mode and
 * the buffer's place vary. Views, accessors and mesh attributes refer to one another by array
 * index, so their order must agree throughout. WriteGltfMaterial settles the buffer's URI first,
 * because the JSON has to contain it.
 */
#include "saving/gltf_material.h"

#include <cctype>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "saving/atomic_file.h"

namespace texcut {

namespace {

using nlohmann::json;

constexpr int kFloat = 5126, kUnsignedShort = 5123;
constexpr int kArrayBuffer = 34962, kElementArrayBuffer = 34963;
constexpr int kLinear = 9729, kLinearMipmapLinear = 9987, kRepeat = 10497, kClampToEdge = 33071;

// Vertices top left, top right, bottom right, bottom left; glTF's texture
// coordinates start at the image's top left.
constexpr float kPositions[4][3] = {{-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, -0.5f, 0}};
constexpr float kNormals[4][3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
// The fourth number is the bitangent's sign: normal cross tangent, times +1, is +y, up the image,
// which suits normal maps with green up.
constexpr float kTangents[4][4] = {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}};
constexpr float kUvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
constexpr std::uint16_t kIndices[6] = {0, 3, 2, 0, 2, 1};  // counter-clockwise seen from +z

struct View {
  std::size_t offset, length;
};
// Each view starts where the one before ends: offsets 0, 48, 96, 160 and 192, 204 bytes in all.
// The offsets stay multiples of 4, as float data in glTF needs.
constexpr View kPositionView{0, sizeof kPositions};
constexpr View kNormalView{kPositionView.offset + kPositionView.length, sizeof kNormals};
constexpr View kTangentView{kNormalView.offset + kNormalView.length, sizeof kTangents};
constexpr View kUvView{kTangentView.offset + kTangentView.length, sizeof kUvs};
constexpr View kIndexView{kUvView.offset + kUvView.length, sizeof kIndices};
constexpr std::size_t kBufferBytes = kIndexView.offset + kIndexView.length;

std::string Base64(const std::vector<std::uint8_t>& data) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const std::uint32_t a = data[i];
    const std::uint32_t b = i + 1 < data.size() ? data[i + 1] : 0;
    const std::uint32_t c = i + 2 < data.size() ? data[i + 2] : 0;
    // Three bytes make 24 bits, read as four 6-bit digits. Missing bytes count as 0 and their
    // digits become '=': the single byte 0x4D gives "TQ==".
    const std::uint32_t v = a << 16 | b << 8 | c;
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += i + 1 < data.size() ? kDigits[v >> 6 & 63] : '=';
    out += i + 2 < data.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

// A relative file name as a URI reference: anything but the unreserved
// characters and '/' percent-encoded, bytes of UTF-8 included.
std::string UriOf(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because isalnum is undefined for negative characters and the shift below must give 0
  // to 15. A space becomes %20.
  for (unsigned char c : name) {
    if (std::isalnum(c) || std::strchr("-._~/", c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// `count` is in elements, not bytes or floats: 4 for the VEC3 positions. With no byteOffset the
// data begins at the view's start.
json Accessor(int view, int type_code, std::size_t count, const char* type) {
  return {{"bufferView", view}, {"componentType", type_code}, {"count", count}, {"type", type}};
}

bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

bool WriteAtomically(const std::string& path, const void* data, std::size_t size, std::string* error) {
  AtomicFile file;
  if (!file.Open(path.c_str()) || !file.Write(data, size) || !file.Commit())
    return Fail(error, file.error());
  return true;
}

}  // namespace

std::vector<std::uint8_t> GltfQuadBuffer() {
  std::vector<std::uint8_t> bytes(kBufferBytes);
  std::memcpy(bytes.data() + kPositionView.offset, kPositions, kPositionView.length);
  std::memcpy(bytes.data() + kNormalView.offset, kNormals, kNormalView.length);
  std::memcpy(bytes.data() + kTangentView.offset, kTangents, kTangentView.length);
  std::memcpy(bytes.data() + kUvView.offset, kUvs, kUvView.length);
  std::memcpy(bytes.data() + kIndexView.offset, kIndices, kIndexView.length);
  return bytes;
}

std::string GltfMaterialJson(const GltfMaterial& material, const std::string& buffer_uri) {
  json gltf;
  gltf["asset"] = {{"version", "2.0"}, {"generator", "texcut"}};
  gltf["scene"] = 0;
  // A brace list made up of pairs led by strings becomes an object in this library; json::array
  // keeps the outer list an array even around a single object.
  gltf["scenes"] = json::array({{{"nodes", {0}}}});
  gltf["nodes"] = json::array({{{"mesh", 0}, {"name", material.name}}});

  gltf["buffers"] = json::array({{{"byteLength", kBufferBytes}, {"uri", buffer_uri}}});
  json views = json::array();
  for (const View& v : {kPositionView, kNormalView, kTangentView, kUvView})
    views.push_back({{"buffer", 0}, {"byteOffset", v.offset}, {"byteLength", v.length},
                     {"target", kArrayBuffer}});
  views.push_back({{"buffer", 0}, {"byteOffset", kIndexView.offset}, {"byteLength", kIndexView.length},
                   {"target", kElementArrayBuffer}});
  gltf["bufferViews"] = views;
  json position = Accessor(0, kFloat, 4, "VEC3");
  // glTF requires these bounds on a position accessor; they must follow kPositions if that
  // changes.
  position["min"] = {-0.5, -0.5, 0};
  position["max"] = {0.5, 0.5, 0};
  gltf["accessors"] = json::array({position, Accessor(1, kFloat, 4, "VEC3"), Accessor(2, kFloat, 4, "VEC4"),
                                   Accessor(3, kFloat, 4, "VEC2"), Accessor(4, kUnsignedShort, 6, "SCALAR")});

  const int wrap = material.tiling ? kRepeat : kClampToEdge;
  gltf["samplers"] = json::array({{{"magFilter", kLinear}, {"minFilter", kLinearMipmapLinear},
                                   {"wrapS", wrap}, {"wrapT", wrap}}});
  json images = json::array(), textures = json::array();
  // Image and texture are added together, so one index serves both lists. With only a normal and a
  // height map, these get 0 and 1.
  auto add_texture = [&](const std::string& file) {
    images.push_back({{"uri", UriOf(file)}});
    const int index = static_cast<int>(textures.size());
    textures.push_back({{"sampler", 0}, {"source", index}});
    return index;
  };
  // glTF's default metallicFactor is 1, which would render the quad as metal.
  json pbr = {{"metallicFactor", 0.0}, {"roughnessFactor", 1.0}};
  json mat = {{"name", material.name}};
  if (!material.base_colour.empty()) pbr["baseColorTexture"] = {{"index", add_texture(material.base_colour)}};
  if (!material.normal.empty()) mat["normalTexture"] = {{"index", add_texture(material.normal)}};
  if (!material.occlusion.empty()) mat["occlusionTexture"] = {{"index", add_texture(material.occlusion)}};
  if (!material.height.empty()) mat["extras"] = {{"heightTexture", {{"index", add_texture(material.height)}}}};
  // This copies `pbr`, so its texture has to be set before.
  mat["pbrMetallicRoughness"] = pbr;
  gltf["materials"] = json::array({mat});
  // glTF does not allow empty arrays, so without maps both are left out.
  if (!images.empty()) {
    gltf["images"] = images;
    gltf["textures"] = textures;
  }

  json primitive = {{"attributes", {{"POSITION", 0}, {"NORMAL", 1}, {"TANGENT", 2}, {"TEXCOORD_0", 3}}},
                    {"indices", 4}, {"material", 0}};
  gltf["meshes"] = json::array({{{"name", material.name}, {"primitives", {primitive}}}});
  // dump throws on strings that are not valid UTF-8, so the material's name must be.
  return gltf.dump(2) + "\n";
}

bool WriteGltfMaterial(const GltfMaterial& material, const char* path, std::string* error) {
  const std::vector<std::uint8_t> buffer = GltfQuadBuffer();
  std::string buffer_uri;
  if (material.embed_buffer) {
    buffer_uri = "data:application/octet-stream;base64," + Base64(buffer);
  } else {
    std::filesystem::path bin = std::filesystem::path(path).replace_extension(".bin");
    // Goes first so that a new .gltf finds its buffer in place. If writing the .gltf then fails,
    // the new .bin stays.
    if (!WriteAtomically(bin.string(), buffer.data(), buffer.size(), error)) return false;
    // Only the file name, since the URI is resolved from the .gltf's own folder: out/brick.gltf
    // refers to brick.bin.
    buffer_uri = UriOf(bin.filename().string());
  }
  const std::string text = GltfMaterialJson(material, buffer_uri);
  return WriteAtomically(path, text.data(), text.size(), error);
}

}  // namespace texcut
