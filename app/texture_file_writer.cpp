/*
 * Turns a finished linear texture and the maps computed from it into the files of a plan.
 * WriteTextureFiles walks the list twice: the first pass encodes each entry to a staging path with
 * the writer its content selects, the second renames the staged files in the same order. The
 * picture writers branch alike: EXR and DDS take the float planes, 16-bit output takes interleaved
 * samples, and the rest takes 8-bit pixels. The material goes through the same staging but refers
 * to the pictures by their final paths.
 */
#include "app/texture_file_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>

#include "saving/atomic_file.h"
#include "saving/dds_writer.h"
#include "saving/exr_writer.h"
#include "saving/gltf_material.h"
#include "saving/image_file.h"
#include "saving/png16_writer.h"
#include "saving/png_stream.h"
#include "saving/temporary_name.h"

namespace texcut {

namespace {

// The PNG, BMP and TGA writers know the formats by their own enumeration.
ImageFileFormat EightBitFormat(TextureFileType type) {
  switch (type) {
    case TextureFileType::kBmp: return ImageFileFormat::kBmp;
    case TextureFileType::kTga: return ImageFileFormat::kTga;
    // Stands for PNG alone in practice: the callers return for EXR and DDS before they ask for an
    // 8-bit format.
    default: return ImageFileFormat::kPng;
  }
}

// Clamping first keeps the product within 0 to 65535, so the narrowing cast cannot wrap. Rounds to
// nearest with halves going up: 0.5 gives 32767.5 and is stored as 32768.
std::uint16_t To16(float v) {
  return static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
}

// The sRGB transfer curve: a straight segment near black, where a pure power would be too steep,
// and a power above it. Linear 0.5 comes out as about 0.735.
float LinearToSrgbFloat(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

// 8-bit RGB from three bytes a texel (or one, repeated to grey).
RectifiedImage PackRgb(const std::uint8_t* bytes, std::int32_t w, std::int32_t h, int channels) {
  auto image = RectifiedImage::Create(w, h);
  // Reported by exception, not through an error string, as WriteTextureFiles promises for missing
  // memory.
  if (!image) throw std::bad_alloc();
  for (std::int32_t y = 0; y < h; ++y) {
    std::uint32_t* row = image->row(y);
    // `bytes` runs on from one row to the next, so the source must be tightly packed: w * h *
    // channels bytes with no padding between rows.
    for (std::int32_t x = 0; x < w; ++x, bytes += channels) {
      const std::uint8_t r = bytes[0], g = bytes[channels == 3 ? 1 : 0], b = bytes[channels == 3 ? 2 : 0];
      // Red goes in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: bytes 12, 34, 56 (hex)
      // become 0x123456.
      row[x] = (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
    }
  }
  return std::move(*image);
}

bool WriteGrey8Png(const std::vector<std::uint8_t>& grey, std::int32_t w, std::int32_t h,
                   const std::string& path, std::string* error) {
  const PngLayout layout{w, h, 1, 8};
  const auto rows = [&](std::int32_t first, std::int32_t count, std::uint8_t* out) {
    // Copies `count` whole rows starting at row `first`: with w = 100, first = 2 and count = 3
    // that is 300 bytes from offset 200. Widening to size_t before multiplying keeps the offset of
    // a large map from overflowing 32 bits.
    std::memcpy(out, grey.data() + static_cast<std::size_t>(first) * w, static_cast<std::size_t>(count) * w);
    return true;
  };
  return WritePngFile(layout, rows, true, path.c_str(), error);
}

bool WriteTexture(const LinearTexture& t, const PlannedFile& f, bool tile, const std::string& path,
                  std::string* error) {
  // Borrows the texture's planes without copying them, so EXR and DDS receive linear values that
  // have not been rounded to integers.
  const FloatPlanes planes{t.width(), t.height(), 3, {t.plane(0), t.plane(1), t.plane(2)}};
  switch (f.type) {
    case TextureFileType::kExr: return WriteExr(planes, path.c_str(), error);
    case TextureFileType::kDds: return WriteDds(planes, {DdsContent::kColour, tile}, path.c_str(), error);
    default: break;
  }
  if (f.bits == 16) {
    std::vector<std::uint16_t> samples(t.pixels() * 3);
    for (std::size_t i = 0; i < t.pixels(); ++i) {
      // The planes are separate and linear, while the samples are interleaved and sRGB-encoded:
      // texel i fills samples i * 3 to i * 3 + 2.
      for (int c = 0; c < 3; ++c) samples[i * 3 + c] = To16(LinearToSrgbFloat(t.plane(c)[i]));
    }
    return WritePng16({samples.data(), t.width(), t.height(), 3, 0}, path.c_str(), error);
  }
  // The same sRGB rounding as a texture written without maps.
  auto image = ToRectifiedImage(t);
  if (!image) throw std::bad_alloc();
  return WriteImageFile(image->View(), path.c_str(), EightBitFormat(f.type), error);
}

bool WriteGrey(const MapPlane& plane, const PlannedFile& f, bool tile, const std::string& path,
               std::string* error) {
  const FloatPlanes planes{plane.width, plane.height, 1, {plane.values.data(), nullptr, nullptr}};
  switch (f.type) {
    case TextureFileType::kExr: return WriteExr(planes, path.c_str(), error);
    case TextureFileType::kDds: return WriteDds(planes, {DdsContent::kGrey, tile}, path.c_str(), error);
    default: break;
  }
  if (f.bits == 16) {
    const auto grey = ToGrey16(plane);
    return WritePng16({grey.data(), plane.width, plane.height, 1, 0}, path.c_str(), error);
  }
  const auto grey = ToGrey8(plane);
  // PNG gets a true one-channel file; BMP and TGA go through the RGB image, with the grey repeated
  // in all three channels.
  if (f.type == TextureFileType::kPng) return WriteGrey8Png(grey, plane.width, plane.height, path, error);
  const RectifiedImage image = PackRgb(grey.data(), plane.width, plane.height, 1);
  return WriteImageFile(image.View(), path.c_str(), EightBitFormat(f.type), error);
}

bool WriteNormals(const NormalMap& n, const PlannedFile& f, bool tile, const std::string& path,
                  std::string* error) {
  const FloatPlanes planes{n.width(), n.height(), 3, {n.x.values.data(), n.y.values.data(), n.z.values.data()}};
  switch (f.type) {
    case TextureFileType::kExr: return WriteExr(planes, path.c_str(), error);
    case TextureFileType::kDds: return WriteDds(planes, {DdsContent::kNormal, tile}, path.c_str(), error);
    default: break;
  }
  if (f.bits == 16) {
    std::vector<std::uint16_t> samples(n.x.pixels() * 3);
    const MapPlane* axes[3] = {&n.x, &n.y, &n.z};
    for (std::size_t i = 0; i < n.x.pixels(); ++i) {
      // Moves a component from [-1, 1] to [0, 1]: -1 is stored as 0, 0 as 32768 and 1 as 65535. No
      // sRGB curve is applied, since these are directions and not colours.
      for (int c = 0; c < 3; ++c) samples[i * 3 + c] = To16(axes[c]->values[i] * 0.5f + 0.5f);
    }
    return WritePng16({samples.data(), n.width(), n.height(), 3, 0}, path.c_str(), error);
  }
  const auto rgb = NormalToRgb8(n);
  const RectifiedImage image = PackRgb(rgb.data(), n.width(), n.height(), 3);
  return WriteImageFile(image.View(), path.c_str(), EightBitFormat(f.type), error);
}

// `file`'s name as the material at `material` refers to it.
std::string RelativeTo(const std::string& file, const std::string& material) {
  namespace fs = std::filesystem;
  // Both paths are made absolute and normalised before they are compared, so a relative one and an
  // absolute one still match up. The work is on the text of the names, as the files need not exist
  // yet. For out/wood.gltf, the file out/maps/wood_ao.png becomes maps/wood_ao.png.
  const fs::path from = fs::absolute(material).lexically_normal().parent_path();
  return fs::absolute(file).lexically_normal().lexically_relative(from).generic_string();
}

// `target` is where the material will end up and the base for the picture names; `path` is the
// temporary written now. `files` must not be empty: its first entry, the texture, gives the
// material its name, so wood.png makes "wood".
bool WriteMaterial(const std::vector<PlannedFile>& files, bool tile, const std::string& target,
                   const std::string& path, std::string* error) {
  GltfMaterial material;
  material.name = std::filesystem::path(files.front().path).stem().string();
  material.tiling = tile;
  for (const PlannedFile& f : files) {
    const std::string name = RelativeTo(f.path, target);
    switch (f.content) {
      case TextureFileContent::kTexture: material.base_colour = name; break;
      case TextureFileContent::kHeight: material.height = name; break;
      case TextureFileContent::kNormal: material.normal = name; break;
      case TextureFileContent::kOcclusion: material.occlusion = name; break;
      case TextureFileContent::kMaterial: break;
    }
  }
  return WriteGltfMaterial(material, path.c_str(), error);
}

// Keeps the temporary in its target's folder, because rename cannot move a file between file
// systems. The target out/wood.png splits into the prefix "out/" and the name "wood.png". pathconf
// gives -1 when it has no limit to report, and NAME_MAX then serves.
std::string StagingPath(const std::string& target, std::uint32_t random) {
  const std::string folder = FolderOf(target);
  const long name_max = pathconf(folder.c_str(), _PC_NAME_MAX);
  const auto slash = target.rfind('/');
  const std::string prefix = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return prefix + TemporaryName(name, {HostTag(), getpid()}, random,
                                name_max > 0 ? static_cast<std::size_t>(name_max) : NAME_MAX);
}

}  // namespace

bool WriteTextureFiles(const LinearTexture& texture, const std::vector<PlannedFile>& files,
                       const MaterialOutput& m, bool tile, std::string* error) {
  std::string why;
  const auto fail = [&](const std::string& what) {
    if (error != nullptr) *error = what;
    return false;
  };
  // Every target is checked before the maps are computed, so a refusal costs no work and leaves
  // nothing on disk.
  for (const PlannedFile& f : files) {
    if (auto refused = UnreplaceableTarget(f.path)) return fail(*refused);
  }
  const MaterialMaps maps = ComputeMaterialMaps(texture, MapOptionsOf(m, tile));
  std::random_device entropy;
  std::vector<std::string> staged;
  // Removes the temporaries from index `from` on; staged[i] belongs to files[i].
  const auto discard = [&](std::size_t from) {
    for (std::size_t i = from; i < staged.size(); ++i) std::remove(staged[i].c_str());
  };
  for (const PlannedFile& f : files) {
    // Recorded before the writer runs, so that discard also finds a half-written file. `path`
    // refers into the vector and holds only until the next push_back.
    staged.push_back(StagingPath(f.path, entropy()));
    const std::string& path = staged.back();
    bool ok = false;
    switch (f.content) {
      case TextureFileContent::kTexture: ok = WriteTexture(texture, f, tile, path, &why); break;
      case TextureFileContent::kHeight: ok = WriteGrey(maps.height, f, tile, path, &why); break;
      case TextureFileContent::kOcclusion: ok = WriteGrey(maps.occlusion, f, tile, path, &why); break;
      case TextureFileContent::kNormal: ok = WriteNormals(maps.normal, f, tile, path, &why); break;
      case TextureFileContent::kMaterial: ok = WriteMaterial(files, tile, f.path, path, &why); break;
    }
    if (!ok) {
      discard(0);
      // The writers name the file they wrote: the temporary, not the target.
      for (auto at = why.find(path); at != std::string::npos; at = why.find(path, at + f.path.size())) {
        // The search resumes behind the inserted target, so replaced text is not scanned again.
        why.replace(at, path.size(), f.path);
      }
      // Some reasons may already open with this phrase; those are passed on as they are, the
      // others get it in front.
      const std::string said = "can't write '" + f.path + "'";
      return fail(why.starts_with(said) ? why : said + (why.empty() ? "" : ": " + why));
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A file replaced keeps its permission bits, as AtomicFile keeps them.
    if (struct stat old; stat(files[i].path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
      // Done before the rename, so the new file does not appear under the target's name with other
      // permissions. The mask drops the file type bits of st_mode.
      chmod(staged[i].c_str(), old.st_mode & 07777);
    }
    if (std::rename(staged[i].c_str(), files[i].path.c_str()) != 0) {
      // Read before the clean-up, whose remove calls may change errno.
      const std::string reason = std::strerror(errno);
      // Files before i already carry their final names, the rest still their temporary ones. If
      // the second of three renames fails (i = 1), this removes temporaries 1 and 2 and the loop
      // below removes target 0.
      discard(i);
      for (std::size_t j = 0; j < i; ++j) std::remove(files[j].path.c_str());
      return fail("can't write '" + files[i].path + "': " + reason);
    }
  }
  return true;
}

}  // namespace texcut
