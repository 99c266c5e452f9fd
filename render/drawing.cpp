/*
 * Draws shapes and pictures on one borrowed device context at a time, between BeginDrawing and
 * EndDrawing. BeginDrawing swaps the default brush and pen into the context and keeps the previous
 * ones; EndDrawing puts those back and then tells the owner to release the output. Every primitive
 * returns 0 while no context is held, and otherwise restores any pen or brush it selected, so the
 * defaults are in place for the next call.
 */
#include "render/drawing.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace texcut {
namespace {

// Coordinates worked out in 64 bits, held to what a rectangle can carry.
std::int32_t Saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

struct Drawing::State {
  // The drawing defaults, selected into every context drawn on.
  const Pen default_pen{0};
  const Brush default_brush{0};

  // The drawing in progress; none while dc is null.
  DeviceContext* dc = nullptr;
  OutputOwner* owner = nullptr;
  std::int32_t kind = 0;
  DrawingOutput access;  // the output's direct pixel access, as it was handed out
  ColorRef color = 0;
  Brush fill{0};
  Pen old_pen;
  Brush old_brush;
};

Drawing::Drawing() : state_(std::make_unique<State>()) {}
Drawing::~Drawing() = default;

DeviceContext* Drawing::BeginDrawing(const DrawingOutput* output) {
  // Runs even when output is null, so a null output still closes the previous drawing.
  EndDrawing();
  if (output == nullptr) return nullptr;
  State& s = *state_;
  s.kind = output->kind;
  s.owner = output->owner;
  s.dc = output->dc;
  s.access = *output;
  if (s.dc != nullptr) {
    s.old_brush = s.dc->SelectBrush(s.default_brush);
    s.old_pen = s.dc->SelectPen(s.default_pen);
    s.color = 0;
    s.fill = Brush{s.color};
  }
  return s.dc;
}

void Drawing::EndDrawing() {
  State& s = *state_;
  if (s.dc == nullptr) return;
  // The caller's objects go back while the context is still held; once ReleaseOutput has run, dc
  // must not be used.
  s.dc->SelectBrush(s.old_brush);
  s.dc->SelectPen(s.old_pen);
  // Forgotten before the owner hears of it, so that an owner ending the
  // drawing again from its release finds nothing in progress.
  OutputOwner* owner = std::exchange(s.owner, nullptr);
  s.dc = nullptr;
  s.access = DrawingOutput{};
  if (owner != nullptr) owner->ReleaseOutput();
}

bool Drawing::drawing() const { return state_->dc != nullptr; }

int Drawing::PaintImage(SourceHandle image, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height) {
  DeviceContext* dc = state_->dc;
  if (dc == nullptr || image == nullptr) return 0;
  // Icons leave here with width and height unchanged, zeros included; the own-size rule below
  // covers the other kinds only.
  if (image->kind() == SourceKind::kIcon) return dc->DrawIcon(*image, x, y, width, height) ? 1 : 0;
  const bool own_size = width == 0 || height == 0 ||
                        (width == image->width() && height == image->height());
  if (own_size) return dc->BitBlt(*image, x, y) ? 1 : 0;
  dc->SetStretchMode(StretchMode::kHalftone);
  return dc->StretchBlt(*image, x, y, width, height) ? 1 : 0;
}

int Drawing::PaintCircle(std::int32_t x, std::int32_t y, std::int32_t radius, ColorRef color) {
  // For (5, 5) this fills columns and rows 5 and 6, whereas the ellipse path would be bounded by
  // (4, 4)-(6, 6).
  if (radius == 1) return PaintBox(x, y, 2, 2, color);
  return PaintEllipse(x, y, radius, radius, color);
}

int Drawing::PaintEllipse(std::int32_t x, std::int32_t y, std::int32_t radius_x,
                          std::int32_t radius_y, ColorRef color) {
  State& s = *state_;
  if (s.dc == nullptr) return 0;
  // A colour equal to s.color needs no selection, because the default brush and pen already in the
  // context have it.
  const bool own_objects = color != s.color;
  Brush old_brush;
  Pen old_pen;
  if (own_objects) {
    old_brush = s.dc->SelectBrush(Brush{color});
    old_pen = s.dc->SelectPen(Pen{color});
  }
  s.dc->Ellipse({Saturate(std::int64_t{x} - radius_x), Saturate(std::int64_t{y} - radius_y),
                 Saturate(std::int64_t{x} + radius_x), Saturate(std::int64_t{y} + radius_y)});
  if (own_objects) {
    s.dc->SelectPen(old_pen);
    s.dc->SelectBrush(old_brush);
  }
  return 1;
}

int Drawing::PaintBox(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      ColorRef color) {
  State& s = *state_;
  if (s.dc == nullptr) return 0;
  if (width == 1 && height == 1) {
    s.dc->SetPixelV(x, y, color);
    return 1;
  }
  const Brush brush = color == s.color ? s.fill : Brush{color};
  // The far edges are summed in 64 bits and clamped: x = 2147483647 with width 2 gives right =
  // 2147483647 instead of wrapping negative.
  s.dc->FillRect({x, y, Saturate(std::int64_t{x} + width), Saturate(std::int64_t{y} + height)},
                 brush);
  return 1;
}

int Drawing::PaintLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                       ColorRef color) {
  State& s = *state_;
  if (s.dc == nullptr) return 0;
  const bool own_pen = color != kInvalidColor && color != s.color;
  // Resolved to a real colour here because SetPixelV below takes the colour itself, not the
  // selected pen.
  if (!own_pen) color = s.color;
  Pen old_pen;
  if (own_pen) old_pen = s.dc->SelectPen(Pen{color});
  const Point previous = s.dc->MoveTo(x1, y1);
  s.dc->LineTo(x2, y2);
  // Sets the end point explicitly, so a line whose two ends coincide still marks one pixel.
  s.dc->SetPixelV(x2, y2, color);
  // Puts the context's current position back, so the call leaves it unmoved.
  s.dc->MoveTo(previous.x, previous.y);
  if (own_pen) s.dc->SelectPen(old_pen);
  return 1;
}

}  // namespace texcut
