#include "imaging/tga_decoder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace texcut {

namespace {

constexpr std::size_t kHeaderBytes = 18;
// A shorter file cannot say how large its picture is; refusing it leaves it to
// the other decoders.
constexpr std::size_t kMinimumFileBytes = 16;

constexpr std::uint8_t kTypeTrueColour = 2;
constexpr std::uint8_t kTypeRunLength = 10;
constexpr std::uint8_t kTopFirstBit = 0x20;

// One stored pixel of kBytes bytes to blue, green, red.
template <int kBytes>
inline void PutPixel(const std::uint8_t* src, std::uint8_t* dst) {
  if constexpr (kBytes == 2) {
    const unsigned v = src[0] | unsigned{src[1]} << 8;
    dst[0] = static_cast<std::uint8_t>((v & 0x1F) << 3);
    dst[1] = static_cast<std::uint8_t>(((v >> 5) & 0x1F) << 3);
    dst[2] = static_cast<std::uint8_t>(((v >> 10) & 0x1F) << 3);
  } else {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
  }
}

// Copies as many whole stored pixels as `available` bytes hold, up to
// width x height, each stored row to its buffer row. Returns the pixels written.
template <int kBytes>
std::uint64_t CopyRows(const std::uint8_t* src, std::size_t available, std::uint8_t* buffer,
                       std::int32_t stride, std::int32_t width, std::int32_t height,
                       bool top_first) {
  const std::uint64_t total =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  const std::uint64_t have = std::min<std::uint64_t>(total, available / kBytes);
  std::uint64_t done = 0;
  for (std::int32_t r = 0; r < height && done < have; ++r) {
    const std::int32_t y = top_first ? r : height - 1 - r;
    std::uint8_t* dst = buffer + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    const auto n = static_cast<std::int32_t>(std::min<std::uint64_t>(width, have - done));
    if constexpr (kBytes == 3) {
      std::memcpy(dst, src, static_cast<std::size_t>(n) * 3);
      src += static_cast<std::size_t>(n) * 3;
    } else {
      for (std::int32_t x = 0; x < n; ++x, src += kBytes, dst += 3) PutPixel<kBytes>(src, dst);
    }
    done += static_cast<std::uint64_t>(n);
  }
  return done;
}

// Unpacks run-length packets from data[pos, size) into `total` packed pixels
// of three bytes at `out`. Stops at the end of the data, including in the
// middle of a packet. Returns the pixels written.
template <int kBytes>
std::uint64_t UnpackPackets(const std::uint8_t* data, std::size_t pos, std::size_t size,
                            std::uint8_t* out, std::uint64_t total) {
  std::uint64_t done = 0;
  while (done < total && pos < size) {
    const unsigned header = data[pos++];
    const std::uint64_t room = total - done;
    if (header < 128) {
      const std::uint64_t count = header + 1;
      const std::uint64_t n =
          std::min({count, room, static_cast<std::uint64_t>((size - pos) / kBytes)});
      for (std::uint64_t i = 0; i < n; ++i, pos += kBytes, out += 3)
        PutPixel<kBytes>(data + pos, out);
      done += n;
      if (n < count) break;  // the data or the picture ended inside the packet
    } else {
      if (size - pos < kBytes) break;
      std::uint8_t pixel[3];
      PutPixel<kBytes>(data + pos, pixel);
      pos += kBytes;
      const std::uint64_t n = std::min<std::uint64_t>(header - 127, room);
      for (std::uint64_t i = 0; i < n; ++i, out += 3) {
        out[0] = pixel[0];
        out[1] = pixel[1];
        out[2] = pixel[2];
      }
      done += n;
    }
  }
  return done;
}

}  // namespace

std::uint8_t TgaDecoder::HeaderByte(std::size_t offset) const {
  return offset < size_ ? data_[offset] : std::uint8_t{0};
}

bool TgaDecoder::probe(std::FILE* file, const char*) {
  release();
  if (file == nullptr) return false;
  struct stat st {};
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (fseeko(file, 0, SEEK_END) != 0) return false;
  const off_t length = ftello(file);
  if (fseeko(file, 0, SEEK_SET) != 0 || length < 0) return false;
  if (static_cast<std::uint64_t>(length) < kMinimumFileBytes ||
      static_cast<std::uint64_t>(length) > SIZE_MAX) {
    return false;
  }
  const auto bytes = static_cast<std::size_t>(length);

  // The type byte decides; a file of another format is not copied in full
  // just to be refused (every picture that reaches the decoders comes here
  // first).
  std::uint8_t head[3];
  if (std::fread(head, 1, sizeof head, file) != sizeof head) return false;
  if (head[2] != kTypeTrueColour && head[2] != kTypeRunLength) return false;
  if (fseeko(file, 0, SEEK_SET) != 0) return false;

  std::unique_ptr<std::uint8_t[]> copy;
  try {
    copy = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The file may have shrunk since its length was taken: only what was read counts.
  const std::size_t got = std::fread(copy.get(), 1, bytes, file);
  if (got < kMinimumFileBytes) return false;
  if (copy[2] != kTypeTrueColour && copy[2] != kTypeRunLength) return false;

  data_ = std::move(copy);
  size_ = got;
  width_ = data_[12] | data_[13] << 8;
  height_ = data_[14] | data_[15] << 8;
  return true;
}

bool TgaDecoder::decode(std::uint8_t* buffer, std::int32_t stride) {
  const bool complete = DecodePicture(buffer, stride);
  release();
  return complete;
}

bool TgaDecoder::DecodePicture(std::uint8_t* buffer, std::int32_t stride) const {
  if (!data_ || buffer == nullptr || width_ <= 0 || height_ <= 0 ||
      stride < static_cast<std::int64_t>(width_) * 3) {
    return false;
  }
  const std::uint8_t type = HeaderByte(2);
  const int depth = HeaderByte(16);
  const bool top_first = (HeaderByte(17) & kTopFirstBit) != 0;
  const std::size_t map_length = HeaderByte(5) | HeaderByte(6) << 8;
  const std::size_t entry_bytes = (HeaderByte(7) + 7u) / 8u;
  const std::size_t offset = kHeaderBytes + HeaderByte(0) + map_length * entry_bytes;
  const std::uint8_t* pixels = data_.get() + std::min(offset, size_);
  const std::size_t available = offset < size_ ? size_ - offset : 0;
  const std::uint64_t total =
      static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height_);

  if (type == kTypeTrueColour) {
    std::uint64_t done = 0;
    switch (depth) {
      case 16:
        done = CopyRows<2>(pixels, available, buffer, stride, width_, height_, top_first);
        break;
      case 24:
        done = CopyRows<3>(pixels, available, buffer, stride, width_, height_, top_first);
        break;
      case 32:
        done = CopyRows<4>(pixels, available, buffer, stride, width_, height_, top_first);
        break;
      default:
        return false;
    }
    return done == total;
  }

  std::uint64_t done = 0;
  switch (depth) {
    case 24:
      done = UnpackPackets<3>(data_.get(), std::min(offset, size_), size_, buffer, total);
      break;
    case 32:
      done = UnpackPackets<4>(data_.get(), std::min(offset, size_), size_, buffer, total);
      break;
    default:
      return false;
  }
  // Rows were packed without padding; spread them out to the stride, last row
  // first so no row is overwritten before it has moved. An early stop still
  // places the rows that were decoded (the rest are the buffer's zeros). Only
  // rows holding decoded pixels are moved: a short file that claims a huge
  // picture must not cost a pass over all of it.
  const auto row_bytes = static_cast<std::size_t>(width_) * 3;
  const auto step = static_cast<std::size_t>(stride);
  const auto rows_done = static_cast<std::int32_t>((done + static_cast<std::uint64_t>(width_) - 1) /
                                                   static_cast<std::uint64_t>(width_));
  if (step != row_bytes) {
    for (std::int32_t k = rows_done - 1; k >= 0; --k) {
      const auto row = static_cast<std::size_t>(k);
      std::memmove(buffer + step * row, buffer + row_bytes * row, row_bytes);
      // The pad bytes held packed pixels of later rows.
      std::memset(buffer + step * row + row_bytes, 0, step - row_bytes);
    }
  }
  if (!top_first) {
    // Swapping a pair of rows that are both still zero changes nothing.
    const std::int32_t pairs = std::min(height_ / 2, rows_done);
    for (std::int32_t k = 0; k < pairs; ++k) {
      std::uint8_t* top = buffer + step * static_cast<std::size_t>(k);
      std::swap_ranges(top, top + step, buffer + step * static_cast<std::size_t>(height_ - 1 - k));
    }
  }
  return done == total;
}

void TgaDecoder::release() {
  data_.reset();
  size_ = 0;
}

void FlipRows(std::uint8_t* buffer, std::int32_t rows, std::int32_t row_length) {
  if (buffer == nullptr || rows < 2 || row_length <= 0) return;
  const auto length = static_cast<std::size_t>(row_length);
  std::uint8_t* top = buffer;
  std::uint8_t* bottom = buffer + length * static_cast<std::size_t>(rows - 1);
  for (std::int32_t k = 0; k < rows / 2; ++k, top += length, bottom -= length) {
    std::swap_ranges(top, top + length, bottom);
  }
}

void RegisterTgaDecoder(DecoderRegistry& registry) {
  if (registry.IsRegistered("TGA")) return;
  registry.RegisterDecoder(std::make_unique<TgaDecoder>());
}

}  // namespace texcut
