#include "render/sprites.h"

#include "render/display.h"

namespace texcut {

// Not written yet: no sprite can be made.
struct SpriteTable::State {
  explicit State(Display& d) : display(d) {}
  Display& display;
};

SpriteTable::SpriteTable(Display& display) : state_(std::make_unique<State>(display)) {}
SpriteTable::~SpriteTable() = default;
Surface* SpriteTable::MakeSprite(int, std::int32_t, std::int32_t, int) { return nullptr; }
Surface* SpriteTable::SpriteFromDisplay(int, std::int32_t, std::int32_t, std::int32_t,
                                        std::int32_t) {
  return nullptr;
}
const DrawingOutput* SpriteTable::SpriteDrawingOutput(int) { return nullptr; }
SpriteRecord* SpriteTable::FindSprite(int) { return nullptr; }
void SpriteTable::ReleaseSprite(int) {}
void SpriteTable::ReleaseAllSprites() {}
void SpriteTable::SaveSpritePixels() {}
void SpriteTable::RestoreSpritePixels() {}
int SpriteTable::limit() const { return 0; }
void SpriteTable::ReleaseOutput() {}
DeviceContext* SpriteTable::AcquireOutput() { return nullptr; }
std::uint8_t* SpriteTable::ReleaseAndLockOutput() { return nullptr; }

}  // namespace texcut
