#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/pixel_memory.h"

namespace texcut {

// The two kinds of loaded picture. A bitmap holds opaque pixels in the
// display's format; an icon keeps the transparency it was drawn with.
enum class SourceKind { kBitmap, kIcon };

// Bits per pixel of the display format every bitmap is kept in.
inline constexpr int kSourceDepth = 32;

// A loaded picture. Pixels are 32-bit words, rows top to bottom, width words
// per row with no padding:
//  - bitmap: 0x00RRGGBB (red in bits 16 to 23, the display's format);
//  - icon:   0xAARRGGBB with straight (not premultiplied) alpha.
class SourceImage {
 public:
  // Returns nullptr when the pixel memory cannot be had or the size is not
  // positive.
  static std::unique_ptr<SourceImage> Create(SourceKind kind, std::int32_t width,
                                             std::int32_t height);

  SourceKind kind() const { return kind_; }
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  int depth() const { return kSourceDepth; }

  std::uint32_t* row(std::int32_t y) {
    return reinterpret_cast<std::uint32_t*>(pixels_.data()) + static_cast<std::size_t>(y) * width_;
  }
  const std::uint32_t* row(std::int32_t y) const {
    return reinterpret_cast<const std::uint32_t*>(pixels_.data()) +
           static_cast<std::size_t>(y) * width_;
  }
  std::uint32_t* pixels() { return row(0); }
  const std::uint32_t* pixels() const { return row(0); }

  // Brings the pixel memory in now, so that filling it costs no page faults.
  void Prefault() { pixels_.Prefault(0, pixels_.size()); }
  // The same for rows [first, last), safe while another thread fills them.
  void PrefaultRows(std::int32_t first, std::int32_t last) {
    const std::size_t row_bytes = static_cast<std::size_t>(width_) * 4;
    pixels_.Prefault(static_cast<std::size_t>(first) * row_bytes,
                     static_cast<std::size_t>(last - first) * row_bytes);
  }

 private:
  struct Key {};  // keeps construction to Create() while letting make_unique in

 public:
  SourceImage(Key, SourceKind kind, std::int32_t width, std::int32_t height, PixelMemory pixels)
      : kind_(kind), width_(width), height_(height), pixels_(std::move(pixels)) {}

 private:

  SourceKind kind_;
  std::int32_t width_;
  std::int32_t height_;
  PixelMemory pixels_;
};

// What the store hands out: it tells a bitmap from an icon and gives the
// pixels; the store keeps ownership.
using SourceHandle = const SourceImage*;

// The picture as an opaque bitmap: a bitmap is copied as it is, an icon is
// drawn over black through its transparency. Returns nullptr without memory.
std::unique_ptr<SourceImage> FlattenOverBlack(const SourceImage& image);

}  // namespace texcut
