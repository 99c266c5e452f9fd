#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace texcut {

// The bytes of a picture file held in memory, for the libraries that decode
// from a buffer (libheif, libwebp, libjxl).
struct WholeFile {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
  explicit operator bool() const { return data != nullptr; }
};

// No compressed picture within the pixel bound needs more than this: 4 bytes
// a pixel at 2^28 pixels. A larger file is refused rather than copied in.
inline constexpr std::uint64_t kMaxWholeFileBytes = std::uint64_t{1} << 30;

// Reads a regular file from its start to its end (at most `max_bytes`), not
// trusting the length it had when asked: only what was read counts. Empty
// when the file is not regular, too large, empty, or memory runs out.
WholeFile ReadWholeFile(std::FILE* file, std::uint64_t max_bytes = kMaxWholeFileBytes);

}  // namespace texcut
