#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "saving/float_planes.h"

namespace texcut {

// What a DDS file holds, and so its block format.
enum class DdsContent {
  kColour,  // 3 planes in linear light; BC1 (DXT1) of the sRGB encoding
  kGrey,    // 1 plane 0..1 (height, occlusion); BC4 (ATI1)
  kNormal,  // 3 planes of unit vectors -1..1; BC5 (ATI2) of x and y
};

struct DdsOptions {
  DdsContent content = DdsContent::kColour;
  // A tiling texture's mips read across its edges to the other side.
  bool wrap = false;
};

// Writes the planes as a DDS file with the full mip chain down to 1 x 1:
// colour filtered in linear light and encoded to sRGB at each level,
// normals renormalised at each level. The blocks are made with libsquish's
// cluster fit, block rows on several threads; the same bytes whatever their
// number. (nvtt 2.0's compressor is faster per core, but its blocks carry
// uninitialised memory: they change from run to run and thread to thread.) The file appears whole or not at all. On failure returns
// false and, when `error` is given, says why there.
bool WriteDds(const FloatPlanes& planes, const DdsOptions& options, const char* path,
              std::string* error = nullptr);

// The same file's bytes; false with the reason in `error` for planes that do
// not fit the content.
bool EncodeDds(const FloatPlanes& planes, const DdsOptions& options,
               std::vector<std::uint8_t>& bytes, std::string* error);

}  // namespace texcut
