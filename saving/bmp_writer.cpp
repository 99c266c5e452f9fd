#include "saving/bmp_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "imaging/pixel_memory.h"

namespace texcut {

namespace {

void PutLe16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  PutLe16(p, v & 0xFFFF);
  PutLe16(p + 2, v >> 16);
}

// Writes every byte or reports failure; a short write is not success.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A new file beside `path` that nobody else can have open. Created with mode
// 0666 so that the user's umask decides the permissions, as for any new file.
int CreateTemporaryBeside(const std::string& path, std::string& temp_path) {
  std::random_device entropy;
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp_path = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(entropy());
    const int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Puts the bytes in place under `path` all at once: either the whole new file
// is there afterwards or whatever was there before is left as it was.
bool ReplaceFile(const std::string& path, const std::array<const std::uint8_t*, 3>& parts,
                 const std::array<std::size_t, 3>& sizes) {
  std::string temp_path;
  const int fd = CreateTemporaryBeside(path, temp_path);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t i = 0; ok && i < parts.size(); ++i) ok = WriteAll(fd, parts[i], sizes[i]);
  ok = ok && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  ok = ok && rename(temp_path.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp_path.c_str());
  return ok;
}

}  // namespace

int ReadSpritePixels(const SurfaceView& surface, std::uint8_t* buffer) {
  const std::int32_t width = surface.width;
  const std::int32_t height = surface.height;
  if (buffer == nullptr || width <= 0 || height <= 0) return 0;
  const int depth = surface.depth;
  const bool direct = depth == 16 || depth == 24 || depth == 32;
  if (direct ? surface.pixels == nullptr : !surface.get_pixel) return 0;

  const std::size_t pad = static_cast<std::size_t>(width % 4);
  std::uint8_t* out = buffer;
  for (std::int32_t r = 0; r < height; ++r) {
    const std::int32_t y = height - 1 - r;  // the file stores the bottom row first
    const std::uint8_t* src = surface.pixels + y * surface.pitch;
    switch (depth) {
      case 16:
        for (std::int32_t x = 0; x < width; ++x, src += 2) {
          const std::uint32_t v = src[0] | std::uint32_t{src[1]} << 8;
          out[0] = static_cast<std::uint8_t>((v & 0x1F) << 3);
          out[1] = static_cast<std::uint8_t>(((v >> 5) & 0x3F) << 2);
          out[2] = static_cast<std::uint8_t>(((v >> 11) & 0x1F) << 3);
          out += 3;
        }
        break;
      case 24:
        std::memcpy(out, src, static_cast<std::size_t>(width) * 3);
        out += static_cast<std::size_t>(width) * 3;
        break;
      case 32:
        for (std::int32_t x = 0; x < width; ++x, src += 4, out += 3) {
          out[0] = src[0];
          out[1] = src[1];
          out[2] = src[2];
        }
        break;
      default:
        for (std::int32_t x = 0; x < width; ++x, out += 3) {
          const std::uint32_t c = surface.get_pixel(x, y);
          out[0] = static_cast<std::uint8_t>(c >> 16);
          out[1] = static_cast<std::uint8_t>(c >> 8);
          out[2] = static_cast<std::uint8_t>(c);
        }
        break;
    }
    std::memset(out, 0, pad);
    out += pad;
  }
  return 1;
}

int WriteSurfaceBmp(const SurfaceView& surface, const char* path) {
  if (path == nullptr) return 0;
  const std::int32_t width = surface.width;
  const std::int32_t height = surface.height;
  if (width <= 0 || height <= 0) return 0;
  const std::uint64_t stride = static_cast<std::uint64_t>(BmpStride(width));
  const std::uint64_t image_bytes = stride * static_cast<std::uint64_t>(height);
  if (image_bytes + kBmpHeaderBytes > UINT32_MAX) return 0;  // the size field is 32 bits

  PixelMemory pixels = PixelMemory::Allocate(static_cast<std::size_t>(image_bytes));
  if (!pixels) return 0;
  if (!ReadSpritePixels(surface, pixels.data())) return 0;
  if (*path == '\0') return 0;

  std::array<std::uint8_t, 14> file_header{};
  file_header[0] = 'B';
  file_header[1] = 'M';
  PutLe32(&file_header[2], static_cast<std::uint32_t>(kBmpHeaderBytes + image_bytes));
  PutLe32(&file_header[10], kBmpHeaderBytes);

  std::array<std::uint8_t, 40> info_header{};
  PutLe32(&info_header[0], 40);
  PutLe32(&info_header[4], static_cast<std::uint32_t>(width));
  PutLe32(&info_header[8], static_cast<std::uint32_t>(height));  // positive: bottom-up rows
  PutLe16(&info_header[12], 1);
  PutLe16(&info_header[14], 24);
  // Compression, image size, resolution and colour counts all stay 0.

  return ReplaceFile(path, {file_header.data(), info_header.data(), pixels.data()},
                     {file_header.size(), info_header.size(), static_cast<std::size_t>(image_bytes)})
             ? 1
             : 0;
}

}  // namespace texcut
