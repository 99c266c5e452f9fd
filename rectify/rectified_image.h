#pragma once

#include <cstdint>
#include <optional>

#include "base/pixel_memory.h"
#include "base/surface_view.h"

namespace texcut {

// The rectifier's output: W x H pixels as 0x00RRGGBB words, rows top to
// bottom with no padding.
class RectifiedImage {
 public:
  // Nothing when the size is not positive or the memory is not there.
  static std::optional<RectifiedImage> Create(std::int32_t width, std::int32_t height);

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  std::uint32_t* row(std::int32_t y) {
    return reinterpret_cast<std::uint32_t*>(memory_.data()) + static_cast<std::size_t>(y) * width_;
  }
  const std::uint32_t* row(std::int32_t y) const {
    return reinterpret_cast<const std::uint32_t*>(memory_.data()) +
           static_cast<std::size_t>(y) * width_;
  }
  // For the writers: depth 32, blue, green, red bytes then an unused one.
  SurfaceView View() const {
    return {memory_.data(), width_, height_, static_cast<std::ptrdiff_t>(width_) * 4, 32, {}};
  }

 private:
  RectifiedImage(std::int32_t width, std::int32_t height, PixelMemory memory)
      : width_(width), height_(height), memory_(std::move(memory)) {}

  std::int32_t width_;
  std::int32_t height_;
  PixelMemory memory_;
};

inline std::optional<RectifiedImage> RectifiedImage::Create(std::int32_t width,
                                                            std::int32_t height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  PixelMemory memory = PixelMemory::Allocate(static_cast<std::size_t>(width) *
                                             static_cast<std::size_t>(height) * 4);
  if (!memory) return std::nullopt;
  return RectifiedImage(width, height, std::move(memory));
}

}  // namespace texcut
