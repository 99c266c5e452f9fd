#pragma once

#include <cstdint>
#include <memory>

#include "imaging/source_image.h"
#include "render/device_context.h"
#include "render/drawing_output.h"
#include "render/pixel_format.h"

namespace texcut {

// Drawing on one output at a time: a picture stretched into a rectangle,
// filled circles, ellipses and boxes, and lines with both end points.
// Constructing it makes the drawing defaults (black pen and brush).
class Drawing {
 public:
  Drawing();
  ~Drawing();
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

  // Ends any drawing in progress, then starts on `output`; its device
  // context, or nullptr (then every primitive does nothing until the next
  // BeginDrawing).
  DeviceContext* BeginDrawing(const DrawingOutput* output);
  // Gives the output back to its owner.
  void EndDrawing();
  bool drawing() const;

  // The picture stretched over (x, y, width, height) with area averaging;
  // at its own size when width or height is 0. 0 when nothing was drawn.
  int PaintImage(SourceHandle image, std::int32_t x, std::int32_t y, std::int32_t width,
                 std::int32_t height);
  // Radius 1 is the 2 x 2 box at (x, y); any other radius the ellipse.
  int PaintCircle(std::int32_t x, std::int32_t y, std::int32_t radius, ColorRef color);
  // The filled ellipse inscribed in (x - rx, y - ry)-(x + rx, y + ry), right
  // column and bottom row excluded.
  int PaintEllipse(std::int32_t x, std::int32_t y, std::int32_t radius_x, std::int32_t radius_y,
                   ColorRef color);
  // The box (x, y)-(x + width, y + height), right column and bottom row excluded.
  int PaintBox(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
               ColorRef color);
  // The line with both end points; colour kInvalidColor means the current one.
  int PaintLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, ColorRef color);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace texcut
