/*
 * Allocates pictures at four zeroed bytes a pixel and flattens either kind into a new opaque
 * bitmap.
 */
#include "imaging/source_image.h"

#include <cstring>

namespace texcut {

std::unique_ptr<SourceImage> SourceImage::Create(SourceKind kind, std::int32_t width,
                                                 std::int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  // Widened before multiplying: 40000 x 40000 x 4 is 6.4 billion, too much for 32 bits.
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  PixelMemory pixels = PixelMemory::Allocate(bytes);
  if (!pixels) return nullptr;
  return std::make_unique<SourceImage>(Key{}, kind, width, height, std::move(pixels));
}

std::unique_ptr<SourceImage> FlattenOverBlack(const SourceImage& image) {
  auto flat = SourceImage::Create(SourceKind::kBitmap, image.width(), image.height());
  if (!flat) return nullptr;
  const std::size_t count = static_cast<std::size_t>(image.width()) * image.height();
  const std::uint32_t* src = image.pixels();
  std::uint32_t* dst = flat->pixels();
  // A bitmap's top byte is 0, which the loop below would take as full transparency and turn black.
  if (image.kind() == SourceKind::kBitmap) {
    std::memcpy(dst, src, count * 4);
    return flat;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t p = src[i];
    const std::uint32_t a = p >> 24;
    // Adding 127 rounds to nearest: c = 3, a = 128 gives 511 / 255 = 2, where plain division gives
    // 1. Alpha 255 leaves c unchanged.
    auto over_black = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    dst[i] = over_black((p >> 16) & 0xFF) << 16 | over_black((p >> 8) & 0xFF) << 8 |
             over_black(p & 0xFF);
  }
  return flat;
}

}  // namespace texcut
