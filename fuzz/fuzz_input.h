#pragma once

// What every fuzz target shares: the input bytes as a file the loaders can
// open by path or read as a stream, and one picture through a single decoder
// the way the store drives it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "imaging/image_decoder.h"
#include "base/pixel_memory.h"

namespace texcut::fuzz {

// The bytes in an anonymous in-memory file (no disk), open as a stream at
// offset 0 and reachable by the path /proc/self/fd/N. Everything is closed
// on destruction.
class InputFile {
 public:
  InputFile(const std::uint8_t* data, std::size_t size);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  explicit operator bool() const { return stream_ != nullptr; }
  std::FILE* stream() const { return stream_.get(); }
  const char* path() const { return path_.c_str(); }
  // Closes the stream, as the registry does after decoding; the path stays.
  void CloseStream() { stream_.reset(); }

 private:
  struct StreamCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  int fd_ = -1;
  std::unique_ptr<std::FILE, StreamCloser> stream_;
  std::string path_;
};

// The size of a picture that was loaded.
struct PictureSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Probes the file with a fresh decoder and, when it accepts and the picture's
// buffer can be had, decodes into a zero-filled buffer of the store's size;
// otherwise releases the decoder. Returns the size of a decoded picture
// (complete or not), nothing when it was refused.
template <class Decoder>
std::optional<PictureSize> DecodeOnce(InputFile& input) {
  if (!input) return std::nullopt;
  Decoder decoder;
  if (!decoder.probe(input.stream(), input.path())) return std::nullopt;
  const PictureSize size{decoder.width(), decoder.height()};
  const auto bytes = DecodeBufferBytes(size.width, size.height);
  PixelMemory buffer;
  if (bytes) buffer = PixelMemory::Allocate(*bytes);
  if (!buffer) {
    decoder.release();
    return std::nullopt;
  }
  decoder.decode(buffer.data(), static_cast<std::int32_t>(DecodeStride(size.width)));
  input.CloseStream();
  return size;
}

}  // namespace texcut::fuzz
