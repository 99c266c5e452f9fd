#include "imaging/image_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imaging/image_decoder.h"
#include "imaging/pixel_memory.h"
#include "imaging/system_loader.h"

namespace texcut {

namespace {

// Reads the first two bytes of a regular file; false when it cannot be opened
// as one. Fewer than two bytes leave the rest zero.
bool ReadSignature(const char* path, unsigned char (&sig)[2]) {
  sig[0] = sig[1] = 0;
  if (path == nullptr || *path == '\0') return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    ssize_t got = 0;
    while (got < 2) {
      const ssize_t n = read(fd, sig + got, 2 - got);
      if (n <= 0) break;
      got += n;
    }
  }
  close(fd);
  return ok;
}

std::int16_t Narrow(std::int32_t v) { return static_cast<std::int16_t>(v); }

}  // namespace

ImageStore::ImageStore(DecoderRegistry& registry)
    : registry_(registry), slots_(kInitialCapacity) {}

ImageRecord& ImageStore::Slot(int number) {
  if (number >= capacity()) slots_.resize(static_cast<std::size_t>(number) + kGrowth);
  return slots_[static_cast<std::size_t>(number)];
}

const ImageRecord* ImageStore::record(int number) const {
  if (number < 0 || number >= capacity()) return nullptr;
  return &slots_[static_cast<std::size_t>(number)];
}

void ImageStore::FreePicture(int number) {
  if (number < 0 || number >= capacity()) return;
  slots_[static_cast<std::size_t>(number)] = ImageRecord{};
}

void ImageStore::FreeAllPictures() {
  for (auto& slot : slots_) slot = ImageRecord{};
}

SourceHandle ImageStore::LoadPicture(int number, const char* path) {
  if (number < 0) return nullptr;
  ImageRecord& slot = Slot(number);
  slot = ImageRecord{};

  unsigned char sig[2];
  if (!ReadSignature(path, sig)) return nullptr;

  std::unique_ptr<SourceImage> image;
  if (sig[0] == 'B' && sig[1] == 'M') {
    // A bitmap file is the system loader's alone, even if a decoder could read it.
    image = LoadBitmapFile(path);
  } else {
    image = LoadIconFile(path);
    if (!image) image = LoadThroughDecoders(path);
  }
  if (!image) return nullptr;

  slot.width = Narrow(image->width());
  slot.height = Narrow(image->height());
  slot.depth = Narrow(image->depth());
  slot.image = std::move(image);
  return slot.image.get();
}

std::unique_ptr<SourceImage> ImageStore::LoadThroughDecoders(const char* path) {
  if (!registry_.ProbeDecoders(path)) return nullptr;
  ImageDecoder& decoder = *registry_.selected();
  const std::int32_t width = decoder.width();
  const std::int32_t height = decoder.height();
  const auto bytes = DecodeBufferBytes(width, height);
  PixelMemory buffer;
  if (bytes) buffer = PixelMemory::Allocate(*bytes);
  if (!buffer) {
    decoder.release();
    registry_.CloseOpenFile();
    return nullptr;
  }
  const auto stride = static_cast<std::int32_t>(DecodeStride(width));
  // A decoder that stops early still yields a picture: the rows it did not
  // reach stay black, since the buffer starts zeroed.
  decoder.decode(buffer.data(), stride);
  registry_.CloseOpenFile();

  auto image = SourceImage::Create(SourceKind::kBitmap, width, height);
  if (!image) return nullptr;
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* src = buffer.data() + static_cast<std::size_t>(y) * stride;
    std::uint32_t* dst = image->row(y);
    for (std::int32_t x = 0; x < width; ++x, src += 3) {
      dst[x] = std::uint32_t{src[2]} << 16 | std::uint32_t{src[1]} << 8 | src[0];
    }
  }
  return image;
}

}  // namespace texcut
