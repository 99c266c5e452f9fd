/*
 * Derives the height, normal and occlusion maps that were asked for from one shared relief, and
 * packs float planes into integer texels. The normals read the relief as computed; it is then
 * clamped into heights, which the occlusion reads before they are moved into the result. The
 * packers share one rounding step and split the rows among threads, each writing its own texels.
 */
#include "finish/material_maps.h"

#include <algorithm>
#include <cmath>

#include "base/parallel.h"
#include "finish/diffuse_relief.h"

namespace texcut {

namespace {

template <typename T>
T Quantise(float v, float top) {
  // NaN is turned into 0 first, because the clamp would let it through and lround has no defined
  // value for it. With a top of 255, 0.5 gives 127.5, which rounds to 128.
  return static_cast<T>(std::lround(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * top));
}

template <typename T>
std::vector<T> ToGrey(const MapPlane& plane, float top) {
  std::vector<T> out(plane.pixels());
  ParallelRange(plane.height, 16, [&](std::int64_t begin, std::int64_t end) {
    for (auto i = static_cast<std::size_t>(begin) * plane.width;
         i < static_cast<std::size_t>(end) * plane.width; ++i)
      out[i] = Quantise<T>(plane.values[i], top);
  });
  return out;
}

}  // namespace

std::optional<std::string> CheckMaterialMapOptions(const MaterialMapOptions& options) {
  if (auto e = CheckHeightOptions(options.height)) return e;
  if (auto e = CheckNormalOptions(options.normal)) return e;
  if (auto e = CheckOcclusionOptions(options.occlusion)) return e;
  return std::nullopt;
}

MaterialMaps ComputeMaterialMaps(const LinearTexture& texture, const MaterialMapOptions& options) {
  MaterialMaps maps;
  const MaterialMapSet& want = options.maps;
  if (!want.height && !want.normal && !want.occlusion) return maps;
  const EdgeMode edges = options.wrap ? EdgeMode::kWrap : EdgeMode::kClamp;
  HeightOptions height = options.height;
  // The edge mode is set in a copy of each option set, so every step treats the border alike and
  // the caller's options stay unchanged.
  height.edges = edges;
  MapPlane relief = ComputeDiffuseRelief(texture, height);
  if (want.normal) {
    NormalOptions normal = options.normal;
    normal.edges = edges;
    maps.normal = ComputeNormals(relief, normal);
  }
  // The normals must be taken before this, as the relief is given away here.
  MapPlane heights = ClampHeight(std::move(relief));
  if (want.occlusion) {
    OcclusionOptions occlusion = options.occlusion;
    occlusion.edges = edges;
    maps.occlusion = ComputeOcclusion(heights, occlusion);
  }
  // Moved out last, since the occlusion above still reads the heights.
  if (want.height) maps.height = std::move(heights);
  return maps;
}

std::vector<std::uint16_t> ToGrey16(const MapPlane& plane) {
  return ToGrey<std::uint16_t>(plane, 65535.0f);
}

std::vector<std::uint8_t> ToGrey8(const MapPlane& plane) {
  return ToGrey<std::uint8_t>(plane, 255.0f);
}

std::vector<std::uint8_t> NormalToRgb8(const NormalMap& normals) {
  const std::int32_t w = normals.width(), h = normals.height();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 3);
  // Texel i takes bytes 3i to 3i + 2, in the order x, y, z.
  const MapPlane* axes[3] = {&normals.x, &normals.y, &normals.z};
  ParallelRange(h, 16, [&](std::int64_t begin, std::int64_t end) {
    for (auto i = static_cast<std::size_t>(begin) * w; i < static_cast<std::size_t>(end) * w; ++i)
      for (int c = 0; c < 3; ++c)
        out[i * 3 + c] = Quantise<std::uint8_t>(0.5f * axes[c]->values[i] + 0.5f, 255.0f);
  });
  return out;
}

}  // namespace texcut
