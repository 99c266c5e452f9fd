#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace texcut {

// The most bytes of a file's start that HasAvifBrand looks at: far more
// than any file-type box of a real file needs.
inline constexpr std::size_t kAvifBrandBytes = 4096;

// Whether the file-type box (ftyp) a file starts with names AVIF, 'avif' or
// 'avis', as its major brand or as one of its compatible brands: the files
// the AVIF decoder (libavif) takes and the HEIF decoder of the program
// leaves to it, so that the two never both try one file.
inline bool HasAvifBrand(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < 16 || std::memcmp(data + 4, "ftyp", 4) != 0) return false;
  const std::size_t box = std::size_t{data[0]} << 24 | std::size_t{data[1]} << 16 |
                          std::size_t{data[2]} << 8 | data[3];
  if (box < 16 || box > size) return false;
  auto avif = [data](std::size_t at) {
    return std::memcmp(data + at, "avif", 4) == 0 || std::memcmp(data + at, "avis", 4) == 0;
  };
  if (avif(8)) return true;
  for (std::size_t at = 16; at + 4 <= box; at += 4) {
    if (avif(at)) return true;
  }
  return false;
}

}  // namespace texcut
