#include "render/quad_renderer.h"

#include "render/display.h"

namespace texcut {

// Not written yet.
QuadRenderer::QuadRenderer(Display& display) : display_(display) {}
int QuadRenderer::InitQuadRenderer() { return 0; }
int QuadRenderer::BeginQuadScene() { return 0; }
void QuadRenderer::EndQuadScene() {}
RenderDevice* QuadRenderer::device() const { return display_.device(); }
QuadSprite* QuadRenderer::CreateQuadSprite(int, int) { return nullptr; }
QuadSprite* QuadRenderer::FindQuadSprite(int) { return nullptr; }
void QuadRenderer::ResizeQuadSprite(int, std::int32_t, std::int32_t) {}
void QuadRenderer::DrawQuadSprite(int, std::int32_t, std::int32_t) {}
void QuadRenderer::DrawQuadSpriteAlpha(int, std::int32_t, std::int32_t, int) {}
void QuadRenderer::SetQuadQuality(int) {}
void QuadRenderer::SetQuadDither(std::uint32_t) {}
void QuadRenderer::SetQuadCulling(std::uint32_t) {}
void QuadRenderer::SetQuadColorKey(std::uint32_t) {}
void QuadRenderer::FreeQuadSprite(int) {}
void QuadRenderer::FreeAllQuadSprites() {}

}  // namespace texcut
