#pragma once

#include <cstdint>

#include "imaging/source_image.h"
#include "base/geometry.h"
#include "render/pixel_format.h"
#include "render/surface.h"

namespace texcut {

// A solid pen one pixel wide, and a solid brush. They are plain values: a
// context holds the ones selected into it, and selecting gives back the one
// replaced so that it can be put back afterwards.
struct Pen {
  ColorRef color = 0;
  friend constexpr bool operator==(const Pen&, const Pen&) = default;
};
struct Brush {
  ColorRef color = 0;
  friend constexpr bool operator==(const Brush&, const Brush&) = default;
};

// How a picture is resampled when its size changes. Only area averaging is
// implemented; the mode is kept so that a caller can see what it set.
enum class StretchMode { kBlackOnWhite = 1, kHalftone = 4 };

// A drawing context over one surface: the state the drawing primitives keep
// while they draw on it (selected pen and brush, stretch mode, current
// position) and the raster operations they draw with. Everything is clipped
// to the surface; colours are packed into the surface's format.
class DeviceContext {
 public:
  explicit DeviceContext(Surface& surface) : surface_(&surface) {}
  Surface& surface() const { return *surface_; }

  // A fresh context holds a black pen and a white brush.
  Pen pen() const { return pen_; }
  Brush brush() const { return brush_; }
  Pen SelectPen(Pen pen);
  Brush SelectBrush(Brush brush);
  StretchMode stretch_mode() const { return stretch_mode_; }
  StretchMode SetStretchMode(StretchMode mode);
  Point position() const { return position_; }

  void SetPixelV(std::int32_t x, std::int32_t y, ColorRef color);
  // The rectangle with its right column and bottom row excluded; an empty
  // rectangle fills nothing.
  void FillRect(const Rect& rect, Brush brush);
  // The ellipse inscribed in `rect` (right column and bottom row excluded):
  // a pixel is inside when its centre is; the inside pixels with a neighbour
  // outside are drawn with the pen, the rest with the brush.
  void Ellipse(const Rect& rect);
  // Moves the current position; the previous one.
  Point MoveTo(std::int32_t x, std::int32_t y);
  // A Bresenham line with the pen from the current position up to, not
  // including, (x, y), which becomes the current position.
  void LineTo(std::int32_t x, std::int32_t y);

  // A bitmap picture copied at its own size with its top left at (x, y).
  // False when `image` is not a bitmap.
  bool BitBlt(const SourceImage& image, std::int32_t x, std::int32_t y);
  // A bitmap picture stretched over (x, y, width, height) by area
  // averaging; a size that is not positive draws nothing. False when `image`
  // is not a bitmap.
  bool StretchBlt(const SourceImage& image, std::int32_t x, std::int32_t y, std::int32_t width,
                  std::int32_t height);
  // An icon drawn over the surface's pixels through its alpha, stretched to
  // width x height (0 meaning its own width or height) by area averaging.
  // False when `image` is not an icon.
  bool DrawIcon(const SourceImage& image, std::int32_t x, std::int32_t y, std::int32_t width,
                std::int32_t height);

 private:
  Surface* surface_;
  Pen pen_{0};
  Brush brush_{0x00FFFFFF};
  StretchMode stretch_mode_ = StretchMode::kBlackOnWhite;
  Point position_{};
};

}  // namespace texcut
