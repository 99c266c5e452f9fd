#pragma once

#include <cstdint>
#include <memory>

#include "render/surface.h"

namespace texcut {

// One corner of a quad, pre-transformed and pre-lit, laid out as the draw call
// takes it.
struct QuadVertex {
  float x = 0;    // DisplaySurface pixels, rightwards
  float y = 0;    // downwards
  float z = 0;
  float rhw = 1;  // 1: no perspective
  std::uint32_t color = 0xFFFFFFFF;  // ARGB diffuse
  std::uint32_t specular = 0;
  float tu = 0;   // 0 left edge of the texture, 1 right edge
  float tv = 0;   // 0 top edge, 1 bottom edge
};
static_assert(sizeof(QuadVertex) == 32);

// Render states and their values, as the renderer's callers pass them.
enum class RenderState : int {
  kAlphaBlendEnable,  // 0 off (default), 1 on
  kSrcBlend,          // kBlend* (default kBlendOne)
  kDestBlend,         // kBlend* (default kBlendZero)
  kColorKeyEnable,    // 0 off (default), 1 on
  kDitherEnable,      // 0 off (default), 1 on
  kCullMode,          // kCull* (default kCullCcw)
};
inline constexpr std::uint32_t kBlendZero = 1;
inline constexpr std::uint32_t kBlendOne = 2;
inline constexpr std::uint32_t kBlendSrcAlpha = 5;
inline constexpr std::uint32_t kBlendInvSrcAlpha = 6;
inline constexpr std::uint32_t kCullNone = 1;
inline constexpr std::uint32_t kCullCw = 2;
// Windings as seen on the screen, y pointing down: a quad (0,0), (W,0), (0,H),
// (W,H) runs clockwise, so the default kCullCcw draws it and kCullCw drops it.
inline constexpr std::uint32_t kCullCcw = 3;

// Texture-stage states of stage 0 and their values.
enum class StageState : int {
  kMagFilter,  // kFilterPoint (default) or kFilterLinear
  kMinFilter,  // kFilterPoint (default)
  kMipFilter,  // kMipNone (default)
  kAddress,    // kAddressWrap (default)
  kColorOp,    // kOpModulate (default): texture colour times diffuse colour
  kAlphaOp,    // kOpSelectArg1 (default: texture alpha) or kOpSelectArg2 (diffuse alpha)
};
inline constexpr std::uint32_t kFilterPoint = 1;
inline constexpr std::uint32_t kFilterLinear = 2;
inline constexpr std::uint32_t kMipNone = 1;
inline constexpr std::uint32_t kAddressWrap = 1;
inline constexpr std::uint32_t kOpSelectArg1 = 2;
inline constexpr std::uint32_t kOpSelectArg2 = 3;
inline constexpr std::uint32_t kOpModulate = 4;

struct DeviceCaps {
  std::uint32_t max_texture_width = 0;
  std::uint32_t max_texture_height = 0;
};

// Software rasteriser drawing textured triangle strips into one target
// surface, with exact, documented pixel rules.
class RenderDevice {
 public:
  static constexpr std::uint32_t kMaxTextureSide = 4096;

  explicit RenderDevice(Surface& target);
  ~RenderDevice();
  RenderDevice(const RenderDevice&) = delete;
  RenderDevice& operator=(const RenderDevice&) = delete;

  DeviceCaps GetCaps() const;
  Surface& target() const;

  // False when a scene is already open (no nesting) / none is open.
  bool BeginScene();
  bool EndScene();
  bool in_scene() const;

  void SetRenderState(RenderState state, std::uint32_t value);
  std::uint32_t GetRenderState(RenderState state) const;
  void SetTextureStageState(int stage, StageState state, std::uint32_t value);
  std::uint32_t GetTextureStageState(int stage, StageState state) const;
  // The texture is borrowed; nullptr unbinds it.
  void SetTexture(int stage, Surface* texture);
  Surface* texture(int stage) const;

  // Draws a triangle strip of `count` vertices: triangles (0, 1, 2), (1, 3, 2),
  // ... Draws nothing outside a scene.
  void DrawTriangleStrip(const QuadVertex* vertices, int count);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace texcut
