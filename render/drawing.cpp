#include "render/drawing.h"

namespace texcut {

// Not written yet: nothing is drawn.
struct Drawing::State {};

Drawing::Drawing() : state_(std::make_unique<State>()) {}
Drawing::~Drawing() = default;
DeviceContext* Drawing::BeginDrawing(const DrawingOutput*) { return nullptr; }
void Drawing::EndDrawing() {}
bool Drawing::drawing() const { return false; }
int Drawing::PaintImage(SourceHandle, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  return 0;
}
int Drawing::PaintCircle(std::int32_t, std::int32_t, std::int32_t, ColorRef) { return 0; }
int Drawing::PaintEllipse(std::int32_t, std::int32_t, std::int32_t, std::int32_t, ColorRef) {
  return 0;
}
int Drawing::PaintBox(std::int32_t, std::int32_t, std::int32_t, std::int32_t, ColorRef) { return 0; }
int Drawing::PaintLine(std::int32_t, std::int32_t, std::int32_t, std::int32_t, ColorRef) { return 0; }

}  // namespace texcut
