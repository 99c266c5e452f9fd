/*
 * Keeps a table of textured quads in local coordinates and draws them at a given position, through
 * a render device bound to the display's back buffer. A quad is created from a texture sprite,
 * optionally resized, then drawn between the begin and end of a scene, since the device ignores
 * draws outside one. Each draw shifts a copy of the stored vertices, so one quad can be drawn many
 * times in a scene.
 */
#include "render/quad_renderer.h"

#include "render/display.h"
#include "render/sprites.h"

namespace texcut {

QuadRenderer::QuadRenderer(Display& display) : display_(display) {}

int QuadRenderer::InitQuadRenderer() {
  // Drops earlier quads, and happens even when the result is 0.
  table_.assign(kInitialCapacity, QuadSprite{});
  in_scene_ = false;
  return display_.adapter_ready() ? 1 : 0;
}

int QuadRenderer::BeginQuadScene() {
  // The device outlives the scene, so dither and culling settings carry over to later ones.
  if (display_.device() == nullptr) {
    Surface* back = display_.DisplayBackBuffer();
    if (back == nullptr) return 0;
    display_.set_device(std::make_unique<RenderDevice>(*back));
  }
  RenderDevice& device = *display_.device();
  if (!device.BeginScene()) return 0;
  // Set again at each scene, so a SetQuadColorKey value lasts only until the next one begins.
  device.SetRenderState(RenderState::kAlphaBlendEnable, 1);
  device.SetRenderState(RenderState::kSrcBlend, kBlendSrcAlpha);
  device.SetRenderState(RenderState::kDestBlend, kBlendInvSrcAlpha);
  device.SetRenderState(RenderState::kColorKeyEnable, 1);
  in_scene_ = true;
  return 1;
}

void QuadRenderer::EndQuadScene() {
  if (!in_scene_) return;
  if (RenderDevice* device = display_.device()) device->EndScene();
  in_scene_ = false;
}

RenderDevice* QuadRenderer::device() const { return display_.device(); }

QuadSprite* QuadRenderer::CreateQuadSprite(int number, int sprite_number) {
  if (number < 0) return nullptr;
  // Growth moves the table, so QuadSprite pointers handed out earlier become invalid. With
  // capacity 50, number 50 resizes it to 100.
  if (number >= capacity()) table_.resize(static_cast<std::size_t>(number) + kGrowth);
  QuadSprite& quad = table_[static_cast<std::size_t>(number)];
  // Cleared before the lookup, so a failed call leaves the slot free even if it held a quad.
  quad.texture = nullptr;
  SpriteRecord* sprite = display_.sprites().FindSprite(sprite_number);
  if (sprite == nullptr || sprite->kind != kSpriteTexture) return nullptr;
  const float w = sprite->width, h = sprite->height;
  quad.width = sprite->width;
  quad.height = sprite->height;
  const float xs[4] = {0, w, 0, w}, ys[4] = {0, 0, h, h};
  const float us[4] = {0, 1, 0, 1}, vs[4] = {0, 0, 1, 1};
  for (int k = 0; k < 4; ++k) {
    quad.vertices[k] = QuadVertex{xs[k], ys[k], 0.0f, 1.0f, 0xFFFFFFFF, 0, us[k], vs[k]};
  }
  // Borrowed: free or recreate the quad before the sprite's surface is destroyed.
  quad.texture = sprite->surface.get();
  return &quad;
}

QuadSprite* QuadRenderer::FindQuadSprite(int number) {
  if (number < 0 || number >= capacity()) return nullptr;
  QuadSprite& quad = table_[static_cast<std::size_t>(number)];
  return quad.texture != nullptr ? &quad : nullptr;
}

// Texture coordinates stay at 0..1, so the whole texture stretches to the new size.
void QuadRenderer::ResizeQuadSprite(int number, std::int32_t width, std::int32_t height) {
  QuadSprite* quad = FindQuadSprite(number);
  if (quad == nullptr) return;
  quad->width = static_cast<std::int16_t>(width);
  quad->height = static_cast<std::int16_t>(height);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float xs[4] = {0, w, 0, w}, ys[4] = {0, 0, h, h};
  for (int k = 0; k < 4; ++k) {
    quad->vertices[k].x = xs[k];
    quad->vertices[k].y = ys[k];
  }
}

void QuadRenderer::DrawQuadSprite(int number, std::int32_t x, std::int32_t y) {
  DrawQuadSpriteAlpha(number, x, y, 255);
}

void QuadRenderer::DrawQuadSpriteAlpha(int number, std::int32_t x, std::int32_t y, int alpha) {
  const QuadSprite* quad = FindQuadSprite(number);
  RenderDevice* device = display_.device();
  if (quad == nullptr || device == nullptr) return;
  // A copy moved for this draw only; the record keeps its place.
  std::array<QuadVertex, 4> v = quad->vertices;
  // Alpha 128 gives 0x80FFFFFF, which turns a white vertex into 0x80FFFFFF: colour kept, alpha
  // replaced.
  const std::uint32_t alpha_mask = static_cast<std::uint32_t>(alpha) << 24 | 0x00FFFFFF;
  for (QuadVertex& p : v) {
    p.x += static_cast<float>(x);
    p.y += static_cast<float>(y);
    p.color &= alpha_mask;
  }
  device->SetTextureStageState(0, StageState::kMagFilter, quality_ != 0 ? kFilterLinear : kFilterPoint);
  device->SetTexture(0, quad->texture);
  // Makes the device blend with the vertex alpha; another operation would count as 255 and ignore
  // `alpha`.
  device->SetTextureStageState(0, StageState::kAlphaOp, kOpSelectArg2);
  device->DrawTriangleStrip(v.data(), 4);
}

void QuadRenderer::SetQuadQuality(int flag) { quality_ = flag; }

// Without a device the value is dropped, not remembered, so call this after the first
// BeginQuadScene.
void QuadRenderer::SetQuadDither(std::uint32_t value) {
  if (RenderDevice* device = display_.device()) device->SetRenderState(RenderState::kDitherEnable, value);
}

void QuadRenderer::SetQuadCulling(std::uint32_t value) {
  if (RenderDevice* device = display_.device()) device->SetRenderState(RenderState::kCullMode, value);
}

void QuadRenderer::SetQuadColorKey(std::uint32_t value) {
  if (RenderDevice* device = display_.device()) device->SetRenderState(RenderState::kColorKeyEnable, value);
}

void QuadRenderer::FreeQuadSprite(int number) {
  if (QuadSprite* quad = FindQuadSprite(number)) quad->texture = nullptr;
}

void QuadRenderer::FreeAllQuadSprites() {
  for (QuadSprite& quad : table_) quad.texture = nullptr;
}

}  // namespace texcut
