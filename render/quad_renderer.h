#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/render_device.h"
#include "render/surface.h"

namespace texcut {

class Display;

// A texture sprite mapped onto a quad of two triangles. Vertex order is that
// of a triangle strip: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
struct QuadSprite {
  Surface* texture = nullptr;  // borrowed from the sprite; null marks a free slot
  std::array<QuadVertex, 4> vertices{};
  std::int16_t width = 0;
  std::int16_t height = 0;
};

// Draws numbered quad sprites into the display surface through the render
// device, which it creates on the first scene.
class QuadRenderer {
 public:
  static constexpr int kInitialCapacity = 50;
  static constexpr int kGrowth = 50;

  // The display must outlive the renderer.
  explicit QuadRenderer(Display& display);

  // Makes the empty quad sprite table; 1 when the display's adapter exists.
  int InitQuadRenderer();
  // Creates the device on first use, opens a scene and turns alpha blending
  // (source alpha, inverse source alpha) and colour keying on. 0 on failure
  // (no device, or a scene already open).
  int BeginQuadScene();
  void EndQuadScene();
  RenderDevice* device() const;

  // Quad sprite `number` over the texture sprite `sprite_number`; nullptr on
  // failure (the slot is then empty).
  QuadSprite* CreateQuadSprite(int number, int sprite_number);
  QuadSprite* FindQuadSprite(int number);
  void ResizeQuadSprite(int number, std::int32_t width, std::int32_t height);
  void DrawQuadSprite(int number, std::int32_t x, std::int32_t y);
  void DrawQuadSpriteAlpha(int number, std::int32_t x, std::int32_t y, int alpha);
  // Non-zero: linear magnification at the next draw.
  void SetQuadQuality(int flag);
  void SetQuadDither(std::uint32_t value);
  void SetQuadCulling(std::uint32_t value);
  void SetQuadColorKey(std::uint32_t value);
  void FreeQuadSprite(int number);
  void FreeAllQuadSprites();

  int capacity() const { return static_cast<int>(table_.size()); }
  bool in_scene() const { return in_scene_; }

 private:
  Display& display_;
  std::vector<QuadSprite> table_;
  bool in_scene_ = false;
  int quality_ = 0;
};

}  // namespace texcut
