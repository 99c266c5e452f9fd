#pragma once

// Plumbing shared by the desktop's bitmap and icon loaders (bitmap_file.cpp,
// icon_file.cpp); not for use outside imaging/. gdk-pixbuf itself stays in
// pixbuf_loader.cpp.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "imaging/image_decoder.h"
#include "imaging/source_image.h"

namespace texcut {

// How much of a file is read or handed to the loader at a time.
constexpr std::size_t kChunkBytes = 64 * 1024;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a regular file for reading and reports its size.
File OpenRegularFile(const char* path, std::uint64_t& size);

// The most pixels a picture made from `file_bytes` bytes may have.
std::uint64_t PixelLimit(std::uint64_t file_bytes);

inline std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// One gdk-pixbuf loader of a fixed type. It refuses, before any pixel memory
// is taken, a picture whose header asks for more pixels than `pixel_limit`.
class PixbufLoader {
 public:
  PixbufLoader(const char* type, std::uint64_t pixel_limit);
  ~PixbufLoader();
  PixbufLoader(const PixbufLoader&) = delete;
  PixbufLoader& operator=(const PixbufLoader&) = delete;

  explicit operator bool() const;

  bool Write(const std::uint8_t* data, std::size_t count);

  // Ends the data and copies the finished picture: colour only for a bitmap,
  // with straight alpha (opaque where the picture has none) for an icon.
  // nullptr when the loader refused the data.
  std::unique_ptr<SourceImage> Finish(SourceKind kind);

 private:
  struct State;  // the gdk-pixbuf loader and what its callbacks decide
  std::unique_ptr<State> state_;
};

// Feeds bytes to the loader in chunks, stopping at the first refusal.
bool FeedBytes(PixbufLoader& loader, const std::vector<std::uint8_t>& bytes);

}  // namespace texcut
