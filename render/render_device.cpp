#include "render/render_device.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/parallel.h"
#include "render/device_states.h"
#include "render/draw_replay.h"
#include "render/pixel_rules.h"
#include "render/raster_walk.h"
#include "render/texel_sampling.h"

// How a draw turns into pixels. Every rule is exact integer arithmetic, so the
// same vertices always give the same pixels, whatever the machine:
//
// - Positions are snapped to 1/256 pixel (exact for integer positions) and
//   kept within +-65536 pixels. Pixel (i, j) is sampled at the point (i, j).
// - A pixel belongs to a triangle when its centre is inside, or on a top edge
//   (horizontal, the triangle below it) or a left edge (the triangle to its
//   right). With y pointing down, a triangle whose vertices run clockwise on
//   the screen, like (0,0), (W,0), (0,H), is front-facing: kCullCcw (the
//   default) drops triangles that run counterclockwise, kCullCw those that run
//   clockwise, kCullNone neither. Triangles of no area draw nothing.
// - Texture coordinates are interpolated affinely (rhw is ignored). A float
//   coordinate is m * 2^e exactly; all three of a triangle are brought to one
//   scale 2^S (S <= 32, and less for very large triangles, rounding half up)
//   and the texel position 256 * (tu * Tw - offset) is walked along each row as
//   quotient plus remainder over the triangle's doubled area, so the floor of
//   the texel position is never off, even on a texel boundary.
// - Wrap addressing. Nearest: texel floor(tu * Tw) mod Tw. Bilinear: the four
//   texels around (tu * Tw - 0.5, tv * Th - 0.5) weighted by the fractional
//   parts, which are truncated to 1/256; the blend is rounded half up.
// - A triangle whose texel step per pixel step, along x or along y, is longer
//   than one texel is minified and uses the min filter, otherwise the mag
//   filter. Only point and linear filtering exist; other filter values act as
//   point, other addressing modes as wrap.
// - Flat shading: a triangle takes the colour of its first vertex, (k, k+1,
//   k+2) for even k and (k, k+2, k+1) for odd k in the strip. Colour =
//   texel * diffuse / 255 per channel, rounded; a white diffuse leaves the
//   texel alone. Alpha: kOpSelectArg2 the diffuse alpha; the textures carry
//   no alpha, so any other alpha operation gives 255.
// - Blending, when enabled: (src * f_src + dest * f_dest) / 255 per channel,
//   rounded and clamped, with the factors zero, one, source alpha and inverse
//   source alpha; any other factor counts as one.
// - Colour key, when enabled and the texture has one: the pixel is left alone
//   where the nearest texel (the one point sampling would take) holds the key.
//   In a bilinear blend the key texels take part like any other.
// - Dithering (15- and 16-bit targets only): a channel lying between the
//   colours of two stored levels goes to the upper one where its place
//   between them, scaled to 0..16, exceeds the pixel's 4 x 4 Bayer threshold
//   (0..15); colours a stored value gives back never move.
// - Without a texture on stage 0 nothing is drawn.

namespace texcut {

using namespace raster;

struct RenderDevice::State {
  explicit State(Surface& t) : target(t) {}
  Surface& target;
  bool in_scene = false;
  RenderStates render{0, kBlendOne, kBlendZero, 0, 0, kCullCcw};
  std::array<StageStates, kStages> stage;
  std::array<Surface*, kStages> textures{};
  DrawReplay replay;

  // Sets up the triangle a, b, c; false when it draws nothing.
  bool Setup(const QuadVertex& a, const QuadVertex& b, const QuadVertex& c, const Surface& tex,
             Triangle& tri) const;
  void Draw(const Triangle* tris, int count, const Surface& tex);
};

bool RenderDevice::State::Setup(const QuadVertex& a, const QuadVertex& b, const QuadVertex& c,
                                const Surface& tex, Triangle& tri) const {
  const QuadVertex* v[3] = {&a, &b, &c};
  std::int64_t px[3], py[3];
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(v[k]->x) || !std::isfinite(v[k]->y)) return false;
    const double lim = static_cast<double>(kMaxPosition);
    px[k] = static_cast<std::int64_t>(std::llround(std::clamp(double{v[k]->x} * kSubpixel, -lim, lim)));
    py[k] = static_cast<std::int64_t>(std::llround(std::clamp(double{v[k]->y} * kSubpixel, -lim, lim)));
  }
  std::int64_t area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
  if (area == 0) return false;
  const std::uint32_t cull = render[static_cast<int>(RenderState::kCullMode)];
  if ((cull == kCullCcw && area < 0) || (cull == kCullCw && area > 0)) return false;
  tri.color = a.color;
  int order[3] = {0, 1, 2};
  if (area < 0) {
    std::swap(order[1], order[2]);
    area = -area;
  }
  const int i0 = order[0], i1 = order[1], i2 = order[2];
  tri.edges[0] = MakeEdge(px[i1], py[i1], px[i2], py[i2]);  // weight of vertex i0
  tri.edges[1] = MakeEdge(px[i2], py[i2], px[i0], py[i0]);
  tri.edges[2] = MakeEdge(px[i0], py[i0], px[i1], py[i1]);

  // Rows whose centre lies within the triangle's vertical extent.
  const std::int64_t ymin = std::min({py[0], py[1], py[2]}), ymax = std::max({py[0], py[1], py[2]});
  const std::int64_t rows = std::min<std::int64_t>(target.height(), kMaxSide);
  tri.top = static_cast<std::int32_t>(std::clamp<std::int64_t>(-FloorDiv(-ymin, kSubpixel), 0, rows));
  tri.bottom = static_cast<std::int32_t>(std::clamp<std::int64_t>(FloorDiv(ymax, kSubpixel) + 1, 0, rows));
  if (tri.top >= tri.bottom) return false;

  // Texture coordinates on one scale 2^S, less a common whole number (which
  // the wrap makes invisible).
  Dyadic tu[3], tv[3];
  int need = 0;
  for (int k = 0; k < 3; ++k) {
    tu[k] = ToDyadic(v[order[k]]->tu);
    tv[k] = ToDyadic(v[order[k]]->tv);
    need = std::max({need, -tu[k].e, -tv[k].e});
  }
  const int shift = std::clamp(need, 0, std::min(32, 61 - BitLength(static_cast<std::uint64_t>(area))));
  tri.den = area << shift;
  const i128 whole_u = static_cast<i128>(std::floor(ClampCoordinate(v[order[0]]->tu))) * (i128{1} << shift);
  const i128 whole_v = static_cast<i128>(std::floor(ClampCoordinate(v[order[0]]->tv))) * (i128{1} << shift);
  auto make = [&](const Dyadic* t, i128 whole, std::int64_t side, bool centred) {
    Coord co;
    co.mod = side * 256;
    for (int k = 0; k < 3; ++k) {
      const i128 value = Scale(t[k], shift) - whole;
      co.step += value * tri.edges[k].step;
      co.at_j += value * tri.edges[k].at_j;
      co.base += value * tri.edges[k].base;
    }
    co.step *= 256 * side;
    co.at_j *= 256 * side;
    co.base *= 256 * side;
    if (centred) co.base -= static_cast<i128>(128) * tri.den;
    return co;
  };
  // The texel step per pixel step picks the filter; it does not depend on the
  // bilinear offset, so measure it first.
  const std::uint32_t mag = stage[0][static_cast<int>(StageState::kMagFilter)];
  const std::uint32_t min = stage[0][static_cast<int>(StageState::kMinFilter)];
  const Coord gu = make(tu, whole_u, tex.width(), false);
  const Coord gv = make(tv, whole_v, tex.height(), false);
  const bool minified = Minifies(gu.step, gv.step, gu.at_j, gv.at_j, tri.den);
  tri.bilinear = (minified ? min : mag) == kFilterLinear;
  tri.u = tri.bilinear ? make(tu, whole_u, tex.width(), true) : gu;
  tri.v = tri.bilinear ? make(tv, whole_v, tex.height(), true) : gv;
  Split(tri.u.step, tri.den, tri.u.mod, tri.du.dq, tri.du.dr);
  Split(tri.v.step, tri.den, tri.v.mod, tri.dv.dq, tri.dv.dr);
  if (tri.bilinear) {
    tri.reduced_u = Reduced(tri.u, tri.den);
    tri.reduced_v = Reduced(tri.v, tri.den);
  }
  return true;
}

void RenderDevice::State::Draw(const Triangle* tris, int count, const Surface& tex) {
  std::int32_t top = kMaxSide, bottom = 0;
  std::int64_t work = 0;
  for (int k = 0; k < count; ++k) {
    top = std::min(top, tris[k].top);
    bottom = std::max(bottom, tris[k].bottom);
    work += static_cast<std::int64_t>(tris[k].bottom - tris[k].top) * target.width();
  }
  if (top >= bottom) return;

  const bool keyed = render[static_cast<int>(RenderState::kColorKeyEnable)] != 0 && tex.has_color_key();
  const TextureView view{tex.data(), tex.pitch(), tex.width(), tex.height(), tex.format(),
                         tex.format().bytes_per_pixel(), keyed, tex.color_key()};
  const std::uint32_t alpha_op = stage[0][static_cast<int>(StageState::kAlphaOp)];
  PixelRules base{target.format(),
                  target.format().bytes_per_pixel(),
                  false,
                  0xFFFFFFFF,
                  255,
                  render[static_cast<int>(RenderState::kAlphaBlendEnable)] != 0,
                  render[static_cast<int>(RenderState::kSrcBlend)],
                  render[static_cast<int>(RenderState::kDestBlend)],
                  render[static_cast<int>(RenderState::kDitherEnable)] != 0 && target.format().depth <= 16};
  const std::int64_t columns = std::min<std::int64_t>(target.width(), kMaxSide);
  std::uint8_t* const pixels = target.data();
  const std::ptrdiff_t pitch = target.pitch();

  auto rows = [&](std::int64_t begin, std::int64_t end) {
    for (int k = 0; k < count; ++k) {
      const Triangle& tri = tris[k];
      PixelRules p = base;
      p.diffuse = tri.color;
      p.modulate = (tri.color & 0xFFFFFF) != 0xFFFFFF;
      p.alpha = alpha_op == kOpSelectArg2 ? tri.color >> 24 : 255;
      if (p.blend) {
        // Blending that leaves the texel as it is: a plain store.
        const std::uint32_t fs = BlendFactor(p.src_blend, p.alpha), fd = BlendFactor(p.dest_blend, p.alpha);
        if (fs == 255 && fd == 0) p.blend = false;
      }
      const bool fast = view.bpp == 4 && p.target_bpp == 4 && view.format == p.target_format &&
                        !p.modulate && !p.blend;
      const std::int32_t y0 = std::max<std::int32_t>(tri.top, static_cast<std::int32_t>(begin));
      const std::int32_t y1 = std::min<std::int32_t>(tri.bottom, static_cast<std::int32_t>(end));
      for (std::int32_t j = y0; j < y1; ++j) {
        // The row's span from the three edges: E = step * i + c >= bias.
        std::int64_t lo = 0, hi = columns;
        for (const Edge& e : tri.edges) {
          const std::int64_t c = e.at_j * j + e.base;
          if (e.step > 0) {
            lo = std::max(lo, -FloorDiv(-(e.bias - c), e.step));
          } else if (e.step < 0) {
            hi = std::min(hi, FloorDiv(c - e.bias, -e.step) + 1);
          } else if (c < e.bias) {
            hi = lo;
          }
        }
        if (lo >= hi) continue;
        Walk u = tri.du, v = tri.dv;
        Split(tri.u.step * lo + tri.u.at_j * j + tri.u.base, tri.den, tri.u.mod, u.q, u.r);
        Split(tri.v.step * lo + tri.v.at_j * j + tri.v.base, tri.den, tri.v.mod, v.q, v.r);
        std::uint8_t* out = pixels + j * pitch + lo * p.target_bpp;
        const std::int64_t n = hi - lo;
        if (fast) {
          SpanPlain32(reinterpret_cast<std::uint32_t*>(out), n, view, tri, u, v);
        } else {
          SpanGeneric(out, static_cast<std::int32_t>(lo), j, n, view, tri, p, u, v);
        }
      }
    }
  };
  // Rows are shared out; each piece draws the triangles in order, so overlaps
  // come out as they would on one thread. Small draws stay on the caller.
  constexpr std::int64_t kParallelPixels = 1 << 16;
  const std::int64_t span = bottom - top;
  ParallelRange(span, work >= kParallelPixels ? 2 : span + 1,
                [&](std::int64_t b, std::int64_t e) { rows(top + b, top + e); });
}

RenderDevice::RenderDevice(Surface& target) : state_(std::make_unique<State>(target)) {
  for (auto& s : state_->stage) s = {kFilterPoint, kFilterPoint, kMipNone, kAddressWrap, kOpModulate, kOpSelectArg1};
}
RenderDevice::~RenderDevice() = default;

DeviceCaps RenderDevice::GetCaps() const { return {kMaxTextureSide, kMaxTextureSide}; }
Surface& RenderDevice::target() const { return state_->target; }

bool RenderDevice::BeginScene() {
  if (state_->in_scene) return false;
  state_->in_scene = true;
  return true;
}

bool RenderDevice::EndScene() {
  if (!state_->in_scene) return false;
  state_->in_scene = false;
  return true;
}

bool RenderDevice::in_scene() const { return state_->in_scene; }

void RenderDevice::SetRenderState(RenderState state, std::uint32_t value) {
  const int i = static_cast<int>(state);
  if (i >= 0 && i < kRenderStates) state_->render[i] = value;
}

std::uint32_t RenderDevice::GetRenderState(RenderState state) const {
  const int i = static_cast<int>(state);
  return i >= 0 && i < kRenderStates ? state_->render[i] : 0;
}

void RenderDevice::SetTextureStageState(int stage, StageState state, std::uint32_t value) {
  const int i = static_cast<int>(state);
  if (stage >= 0 && stage < kStages && i >= 0 && i < kStageStates) state_->stage[stage][i] = value;
}

std::uint32_t RenderDevice::GetTextureStageState(int stage, StageState state) const {
  const int i = static_cast<int>(state);
  return stage >= 0 && stage < kStages && i >= 0 && i < kStageStates ? state_->stage[stage][i] : 0;
}

void RenderDevice::SetTexture(int stage, Surface* texture) {
  if (stage >= 0 && stage < kStages) state_->textures[stage] = texture;
}

Surface* RenderDevice::texture(int stage) const {
  return stage >= 0 && stage < kStages ? state_->textures[stage] : nullptr;
}

void RenderDevice::DrawTriangleStrip(const QuadVertex* vertices, int count) {
  const Surface* tex = state_->textures[0];
  if (!state_->in_scene || vertices == nullptr || count < 3 || tex == nullptr) return;
  if (tex->width() > kMaxSide || tex->height() > kMaxSide) return;
  ReplayKey key;
  const bool replayable = ReplayableKey(vertices, count, *tex, state_->target, state_->render,
                                        state_->stage[0], key);
  if (replayable && state_->replay.Replay(key, state_->target)) return;
  // A few triangles at a time, set up on the stack: a draw allocates nothing.
  constexpr int kBatch = 8;
  std::array<Triangle, kBatch> tris;
  int n = 0;
  for (int k = 0; k + 2 < count; ++k) {
    const QuadVertex& a = vertices[k];
    const QuadVertex& b = vertices[k % 2 == 0 ? k + 1 : k + 2];
    const QuadVertex& c = vertices[k % 2 == 0 ? k + 2 : k + 1];
    if (state_->Setup(a, b, c, *tex, tris[n])) ++n;
    if (n == kBatch) {
      state_->Draw(tris.data(), n, *tex);
      n = 0;
    }
  }
  if (n > 0) state_->Draw(tris.data(), n, *tex);
  if (replayable) state_->replay.Keep(key, state_->target);
}

}  // namespace texcut
