#include "saving/bmp_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "saving/atomic_file.h"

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

// Rows are converted and written this many bytes at a time: the file never
// needs a whole copy in memory, and the disk starts on the first part while
// the next is being converted.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// Writes the headers and the pixel rows (file order); false on any short or
// failed write or an unreadable surface.
bool WriteContents(AtomicFile& file, const SurfaceView& surface, const std::uint8_t* headers,
                   std::size_t header_bytes) {
  if (!file.Write(headers, header_bytes)) return false;
  const std::size_t stride = static_cast<std::size_t>(BmpStride(surface.width));
  const std::int32_t rows_per_chunk =
      static_cast<std::int32_t>(std::max<std::size_t>(1, kChunkBytes / stride));
  std::vector<std::uint8_t> chunk(stride * static_cast<std::size_t>(
                                               std::min(rows_per_chunk, surface.height)));
  for (std::int32_t first = 0; first < surface.height; first += rows_per_chunk) {
    const std::int32_t rows = std::min(rows_per_chunk, surface.height - first);
    if (!ReadFileRows(surface, first, rows, chunk.data())) return false;
    if (!file.Write(chunk.data(), stride * static_cast<std::size_t>(rows))) return false;
  }
  return true;
}

}  // namespace

bool ReadFileRows(const SurfaceView& surface, std::int32_t first, std::int32_t count,
                  std::uint8_t* buffer) {
  const std::int32_t width = surface.width;
  const std::int32_t height = surface.height;
  if (buffer == nullptr || width <= 0 || height <= 0) return false;
  const int depth = surface.depth;
  const bool direct = depth == 16 || depth == 24 || depth == 32;
  if (direct ? surface.pixels == nullptr : !surface.get_pixel) return false;

  const std::size_t pad = static_cast<std::size_t>(width % 4);
  std::uint8_t* out = buffer;
  for (std::int32_t r = first; r < first + count; ++r) {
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
  return true;
}

int ReadSpritePixels(const SurfaceView& surface, std::uint8_t* buffer) {
  return ReadFileRows(surface, 0, surface.height, buffer) ? 1 : 0;
}

bool WriteBmpFile(const SurfaceView& surface, const char* path, std::string* error) {
  const auto refuse = [&](int reason) {
    errno = reason;
    if (error != nullptr) {
      *error = "can't write '" + std::string(path ? path : "") + "': " + std::strerror(reason);
    }
    return false;
  };
  const std::int32_t width = surface.width;
  const std::int32_t height = surface.height;
  if (width <= 0 || height <= 0) return refuse(EINVAL);
  const bool direct = surface.depth == 16 || surface.depth == 24 || surface.depth == 32;
  if (direct ? surface.pixels == nullptr : !surface.get_pixel) return refuse(EINVAL);
  const std::uint64_t stride = static_cast<std::uint64_t>(BmpStride(width));
  const std::uint64_t image_bytes = stride * static_cast<std::uint64_t>(height);
  // The size field is 32 bits.
  if (image_bytes + kBmpHeaderBytes > UINT32_MAX) return refuse(EFBIG);

  std::array<std::uint8_t, kBmpHeaderBytes> headers{};
  // File header.
  headers[0] = 'B';
  headers[1] = 'M';
  PutLe32(&headers[2], static_cast<std::uint32_t>(kBmpHeaderBytes + image_bytes));
  PutLe32(&headers[10], kBmpHeaderBytes);
  // Info header: size, width, height (positive: bottom-up rows), planes,
  // bits per pixel; compression, image size, resolution and colour counts
  // all stay 0.
  PutLe32(&headers[14], 40);
  PutLe32(&headers[18], static_cast<std::uint32_t>(width));
  PutLe32(&headers[22], static_cast<std::uint32_t>(height));
  PutLe16(&headers[26], 1);
  PutLe16(&headers[28], 24);

  // The file appears whole or not at all; on failure errno tells why.
  AtomicFile file;
  if (file.Open(path) && WriteContents(file, surface, headers.data(), headers.size()) &&
      file.Commit()) {
    return true;
  }
  if (error != nullptr) {
    // A step of the file says why; otherwise the surface could not be read.
    *error = !file.error().empty() ? file.error()
                                   : "can't write '" + std::string(path) + "': " +
                                         std::strerror(errno);
  }
  return false;
}

int WriteSurfaceBmp(const SurfaceView& surface, const char* path) {
  return WriteBmpFile(surface, path, nullptr) ? 1 : 0;
}

}  // namespace texcut
