#include "render/render_device.h"

namespace texcut {

// Not written yet: draws nothing.
struct RenderDevice::State {
  explicit State(Surface& t) : target(t) {}
  Surface& target;
};

RenderDevice::RenderDevice(Surface& target) : state_(std::make_unique<State>(target)) {}
RenderDevice::~RenderDevice() = default;
DeviceCaps RenderDevice::GetCaps() const { return {kMaxTextureSide, kMaxTextureSide}; }
Surface& RenderDevice::target() const { return state_->target; }
bool RenderDevice::BeginScene() { return false; }
bool RenderDevice::EndScene() { return false; }
bool RenderDevice::in_scene() const { return false; }
void RenderDevice::SetRenderState(RenderState, std::uint32_t) {}
std::uint32_t RenderDevice::GetRenderState(RenderState) const { return 0; }
void RenderDevice::SetTextureStageState(int, StageState, std::uint32_t) {}
std::uint32_t RenderDevice::GetTextureStageState(int, StageState) const { return 0; }
void RenderDevice::SetTexture(int, Surface*) {}
Surface* RenderDevice::texture(int) const { return nullptr; }
void RenderDevice::DrawTriangleStrip(const QuadVertex*, int) {}

}  // namespace texcut
