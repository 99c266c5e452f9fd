#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "rectify/rectified_image.h"

namespace texcut {

// A texture in linear light, as the finishing steps filter and blend it:
// three planes of floats (red, green, blue), W x H each, rows top to bottom.
// 0 is black and 1 the brightest sRGB white; a step may go past either.
class LinearTexture {
 public:
  // Throws std::bad_alloc when the memory is not there; width and height
  // must be positive.
  LinearTexture(std::int32_t width, std::int32_t height);

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  std::size_t pixels() const { return static_cast<std::size_t>(width_) * height_; }

  float* plane(int channel) { return planes_[channel].data(); }
  const float* plane(int channel) const { return planes_[channel].data(); }
  float* row(int channel, std::int32_t y) { return plane(channel) + static_cast<std::size_t>(y) * width_; }
  const float* row(int channel, std::int32_t y) const {
    return plane(channel) + static_cast<std::size_t>(y) * width_;
  }
  float& at(int channel, std::int32_t x, std::int32_t y) { return row(channel, y)[x]; }
  float at(int channel, std::int32_t x, std::int32_t y) const { return row(channel, y)[x]; }

 private:
  std::int32_t width_;
  std::int32_t height_;
  std::vector<float> planes_[3];
};

// sRGB code value 0..255 to linear light, and back (rounded to nearest,
// clamped to 0..255). FromLinear(ToLinear(v)) == v for every v.
float SrgbToLinear(std::uint8_t value);
std::uint8_t LinearToSrgb(float linear);

// The rectifier's 0x00RRGGBB pixels in linear light, and back to them.
LinearTexture ToLinearTexture(const RectifiedImage& image);
// Nothing when the memory for the image is not there.
std::optional<RectifiedImage> ToRectifiedImage(const LinearTexture& texture);

}  // namespace texcut
