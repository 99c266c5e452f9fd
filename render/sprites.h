#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "render/device_context.h"
#include "render/drawing_output.h"
#include "render/surface.h"

namespace texcut {

class Display;

// Sprite kinds: a plain off-screen surface, one in system memory, and a
// texture the quad renderer accepts.
enum SpriteKind : std::int16_t {
  kSpritePlain = 0,
  kSpriteSystemMemory = 1,
  kSpriteTexture = 4,
};

// Sprite sides are kept in 16 bits.
inline constexpr std::int32_t kMaxSpriteSide = 32767;

struct SpriteRecord {
  std::unique_ptr<Surface> surface;  // empty slot when null
  std::int16_t width = 0;
  std::int16_t height = 0;
  std::int16_t depth = 0;  // bits per pixel asked for; 0 for a grab (the display's)
  std::int16_t kind = kSpritePlain;
  // Pixels kept from a session lock to the following unlock: the row pitch in
  // bytes, then the rows top to bottom.
  std::optional<std::uint32_t> saved_pitch;
  std::vector<std::uint8_t> saved_rows;
  std::int16_t draw_width = 0;
  std::int16_t draw_height = 0;  // rows that saving and restoring handle
};

// Numbered off-screen surfaces in the desktop format. Made empty by the
// display's InitDisplay, lives as long as the display.
class SpriteTable final : public OutputOwner {
 public:
  static constexpr int kInitialLimit = 50;
  static constexpr int kGrowth = 10;

  explicit SpriteTable(Display& display);
  ~SpriteTable() override;
  SpriteTable(const SpriteTable&) = delete;
  SpriteTable& operator=(const SpriteTable&) = delete;

  // A black sprite of the kind with the black colour key; nullptr on failure
  // (the number then names no sprite, even if it did before).
  Surface* MakeSprite(int number, std::int32_t width, std::int32_t height, int kind);
  // A plain sprite holding a copy of that area of the display's current target.
  Surface* SpriteFromDisplay(int number, std::int32_t x, std::int32_t y, std::int32_t width,
                             std::int32_t height);
  // The sprite's drawing output, or nullptr (another is held, no such sprite).
  const DrawingOutput* SpriteDrawingOutput(int number);
  SpriteRecord* FindSprite(int number);
  void ReleaseSprite(int number);
  void ReleaseAllSprites();
  // Around a session lock: keep every sprite's pixels, then put them back.
  void SaveSpritePixels();
  void RestoreSpritePixels();

  int limit() const;

  // OutputOwner: the sprite output's release, acquire, release-and-lock.
  void ReleaseOutput() override;
  DeviceContext* AcquireOutput() override;
  std::uint8_t* ReleaseAndLockOutput() override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace texcut
