#include "render/render_device.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace texcut {
namespace {

constexpr std::uint32_t kSentinel = 0x00123456;

// A texel value that differs from its neighbours and is never black.
std::uint32_t Pattern(std::int64_t x, std::int64_t y) {
  std::uint32_t h = static_cast<std::uint32_t>(x * 73856093 ^ y * 19349663);
  h ^= h >> 13;
  h *= 0x5bd1e995;
  h ^= h >> 15;
  return (h & 0xFFFFFF) | 0x010101;
}

std::unique_ptr<Surface> PatternTexture(int w, int h, PixelFormat f = kDesktopFormat) {
  auto t = Surface::Create(w, h, f);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = Pattern(x, y);
      t->WriteRaw(x, y, f.Pack(MakeColorRef(c >> 16, c >> 8, c)));
    }
  }
  return t;
}

// Texture coordinates as k / den, exactly representable as floats.
struct Coords {
  std::array<std::int64_t, 4> u, v;
  std::int64_t den;
};
constexpr Coords kFull{{0, 1, 0, 1}, {0, 0, 1, 1}, 1};

std::array<QuadVertex, 4> Quad(float x0, float y0, float w, float h, const Coords& c,
                               std::uint32_t color = 0xFFFFFFFF) {
  std::array<QuadVertex, 4> q{};
  const float xs[4] = {x0, x0 + w, x0, x0 + w}, ys[4] = {y0, y0, y0 + h, y0 + h};
  for (int k = 0; k < 4; ++k) {
    q[k].x = xs[k];
    q[k].y = ys[k];
    q[k].color = color;
    q[k].tu = static_cast<float>(static_cast<double>(c.u[k]) / static_cast<double>(c.den));
    q[k].tv = static_cast<float>(static_cast<double>(c.v[k]) / static_cast<double>(c.den));
  }
  return q;
}

std::int64_t FloorDiv(std::int64_t n, std::int64_t d) { return n / d - (n % d < 0 ? 1 : 0); }

// The texel position 256 * (t * side - offset) of pixel (i, j) of the
// rectangle quad, worked out with exact integers from the two triangles'
// interpolation formulas, modulo 256 * side.
std::int64_t TexelPos(const std::array<std::int64_t, 4>& t, std::int64_t den, std::int64_t side,
                      std::int64_t s, std::int64_t tt, std::int64_t w, std::int64_t h, bool centred) {
  std::int64_t num;
  if (s * h + tt * w < w * h) {
    num = t[0] * w * h + s * h * (t[1] - t[0]) + tt * w * (t[2] - t[0]);
  } else {
    num = t[3] * w * h + (w - s) * h * (t[2] - t[3]) + (h - tt) * w * (t[1] - t[3]);
  }
  const std::int64_t d = den * w * h;
  std::int64_t q = FloorDiv(256 * num * side - (centred ? 128 * d : 0), d);
  q %= 256 * side;
  return q < 0 ? q + 256 * side : q;
}

std::uint32_t BlendChannels(std::uint32_t c00, std::uint32_t c10, std::uint32_t c01,
                            std::uint32_t c11, std::uint32_t fx, std::uint32_t fy) {
  std::uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) {
    const std::uint32_t v = ((c00 >> s & 255) * (256 - fx) * (256 - fy) + (c10 >> s & 255) * fx * (256 - fy) +
                             (c01 >> s & 255) * (256 - fx) * fy + (c11 >> s & 255) * fx * fy + 32768) >> 16;
    out |= v << s;
  }
  return out;
}

// What pixel (i, j) of a rectangle quad must hold.
std::uint32_t Expected(const Surface& tex, int x0, int y0, int w, int h, const Coords& c, int i,
                       int j, bool bilinear) {
  const std::int64_t tw = tex.width(), th = tex.height();
  const std::int64_t qu = TexelPos(c.u, c.den, tw, i - x0, j - y0, w, h, bilinear);
  const std::int64_t qv = TexelPos(c.v, c.den, th, i - x0, j - y0, w, h, bilinear);
  const int x = static_cast<int>(qu >> 8), y = static_cast<int>(qv >> 8);
  if (!bilinear) return tex.ReadRaw(x, y);
  const int x1 = static_cast<int>((x + 1) % tw), y1 = static_cast<int>((y + 1) % th);
  return BlendChannels(tex.ReadRaw(x, y), tex.ReadRaw(x1, y), tex.ReadRaw(x, y1), tex.ReadRaw(x1, y1),
                       static_cast<std::uint32_t>(qu & 255), static_cast<std::uint32_t>(qv & 255));
}

struct Rig {
  std::unique_ptr<Surface> target;
  std::unique_ptr<RenderDevice> device;
  Rig(int w, int h, PixelFormat f = kDesktopFormat, std::uint32_t fill = kSentinel) {
    target = Surface::Create(w, h, f);
    target->FillRaw(fill);
    device = std::make_unique<RenderDevice>(*target);
    EXPECT_TRUE(device->BeginScene());
  }
  void Draw(Surface& tex, const std::array<QuadVertex, 4>& q, int count = 4) {
    device->SetTexture(0, &tex);
    device->DrawTriangleStrip(q.data(), count);
  }
};

TEST(RenderDevice, DefaultsAndCaps) {
  auto target = Surface::Create(4, 4, kDesktopFormat);
  RenderDevice d(*target);
  EXPECT_EQ(d.GetCaps().max_texture_width, 4096u);
  EXPECT_EQ(d.GetCaps().max_texture_height, 4096u);
  EXPECT_EQ(&d.target(), target.get());
  EXPECT_EQ(d.GetRenderState(RenderState::kAlphaBlendEnable), 0u);
  EXPECT_EQ(d.GetRenderState(RenderState::kSrcBlend), kBlendOne);
  EXPECT_EQ(d.GetRenderState(RenderState::kDestBlend), kBlendZero);
  EXPECT_EQ(d.GetRenderState(RenderState::kColorKeyEnable), 0u);
  EXPECT_EQ(d.GetRenderState(RenderState::kDitherEnable), 0u);
  EXPECT_EQ(d.GetRenderState(RenderState::kCullMode), kCullCcw);
  EXPECT_EQ(d.GetTextureStageState(0, StageState::kMagFilter), kFilterPoint);
  EXPECT_EQ(d.GetTextureStageState(0, StageState::kMinFilter), kFilterPoint);
  EXPECT_EQ(d.GetTextureStageState(0, StageState::kMipFilter), kMipNone);
  EXPECT_EQ(d.GetTextureStageState(0, StageState::kAddress), kAddressWrap);
  EXPECT_EQ(d.GetTextureStageState(0, StageState::kColorOp), kOpModulate);
  EXPECT_EQ(d.GetTextureStageState(0, StageState::kAlphaOp), kOpSelectArg1);
  EXPECT_EQ(d.texture(0), nullptr);
  d.SetTextureStageState(0, StageState::kMagFilter, kFilterLinear);
  EXPECT_EQ(d.GetTextureStageState(0, StageState::kMagFilter), kFilterLinear);
}

TEST(RenderDevice, ScenesDoNotNestAndNothingIsDrawnOutsideOne) {
  Rig rig(8, 8);
  auto tex = PatternTexture(8, 8);
  EXPECT_TRUE(rig.device->in_scene());
  EXPECT_FALSE(rig.device->BeginScene());
  EXPECT_TRUE(rig.device->EndScene());
  EXPECT_FALSE(rig.device->EndScene());
  rig.Draw(*tex, Quad(0, 0, 8, 8, kFull));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) ASSERT_EQ(rig.target->ReadRaw(x, y), kSentinel);
  }
  ASSERT_TRUE(rig.device->BeginScene());
  rig.Draw(*tex, Quad(0, 0, 8, 8, kFull));
  EXPECT_EQ(rig.target->ReadRaw(5, 6), tex->ReadRaw(5, 6));
}

struct MapCase {
  std::string name;
  int target_w, target_h;
  int x0, y0, w, h;
  int tex_w, tex_h;
  Coords coords;
  bool linear;  // mag filter
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

// Every pixel of the target against the exact interpolation of the two
// triangles: inside the rectangle each pixel takes its texel, outside nothing
// changes.
class RectangleMaps : public ::testing::TestWithParam<MapCase> {};

TEST_P(RectangleMaps, PixelsFollowTheExactAffineMaps) {
  const MapCase& c = GetParam();
  auto tex = PatternTexture(c.tex_w, c.tex_h);
  Rig rig(c.target_w, c.target_h);
  rig.device->SetTextureStageState(0, StageState::kMagFilter, c.linear ? kFilterLinear : kFilterPoint);
  rig.Draw(*tex, Quad(static_cast<float>(c.x0), static_cast<float>(c.y0), static_cast<float>(c.w),
                      static_cast<float>(c.h), c.coords));
  // Bilinear only where the map magnifies; all the cases below are clearly
  // on one side.
  const double su = static_cast<double>(c.coords.u[1] - c.coords.u[0]) / c.coords.den * c.tex_w / c.w;
  const bool bilinear = c.linear && su <= 1.0;
  int wrong = 0;
  for (int j = 0; j < c.target_h; ++j) {
    for (int i = 0; i < c.target_w; ++i) {
      const bool inside = i >= c.x0 && i < c.x0 + c.w && j >= c.y0 && j < c.y0 + c.h;
      const std::uint32_t want = inside ? Expected(*tex, c.x0, c.y0, c.w, c.h, c.coords, i, j, bilinear)
                                        : kSentinel;
      if (rig.target->ReadRaw(i, j) != want && ++wrong < 5) {
        ADD_FAILURE() << "pixel (" << i << ", " << j << ") " << std::hex << rig.target->ReadRaw(i, j)
                      << " want " << want;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, RectangleMaps,
    ::testing::Values(
        MapCase{"Identity", 18, 18, 1, 1, 16, 16, 16, 16, kFull, false},
        MapCase{"MinifiedByEight", 256, 256, 0, 0, 256, 256, 2048, 2048, kFull, true},
        // Texel positions 3 * (i - 5): exactly on texel boundaries, where a
        // float evaluation lands one texel short.
        MapCase{"NonPowerOfTwoTexture", 1010, 5, 5, 1, 1000, 3, 3000, 7, kFull, false},
        // Corners at 3/4096 and 4093/4096 on a 4096 texture, odd corners.
        MapCase{"SmallDyadicCoordinates", 40, 36, 3, 5, 33, 29, 4096, 8,
                Coords{{3, 4093, 3, 4093}, {0, 0, 4096, 4096}, 4096}, false},
        MapCase{"Parallelogram", 70, 50, 3, 7, 64, 32, 128, 64,
                Coords{{16, 80, 48, 112}, {8, 24, 72, 88}, 128}, false},
        MapCase{"GeneralQuadTwoMaps", 70, 50, 1, 2, 64, 32, 128, 64,
                Coords{{10, 100, 30, 127}, {5, 17, 60, 33}, 128}, false},
        MapCase{"CrossedCornersFold", 40, 40, 0, 0, 40, 40, 64, 64,
                Coords{{60, 4, 50, 2}, {3, 9, 61, 40}, 64}, false},
        MapCase{"WrapsBeyondOne", 40, 20, 0, 0, 40, 20, 16, 16,
                Coords{{24, 88, 24, 88}, {-16, -16, 48, 48}, 32}, false},
        MapCase{"BilinearMagnifiedQuarterTexels", 60, 40, 2, 3, 48, 32, 16, 8,
                Coords{{3, 19, 3, 19}, {1, 1, 9, 9}, 16}, true},
        // A step of exactly one texel: constant weights, the seam mid-row.
        MapCase{"BilinearOneTexelStepWrapping", 40, 20, 3, 2, 32, 16, 32, 16,
                Coords{{13, 45, 13, 45}, {3, 3, 19, 19}, 32}, true},
        MapCase{"BilinearGeneralQuad", 70, 50, 1, 2, 64, 32, 32, 16,
                Coords{{10, 100, 30, 127}, {5, 17, 60, 33}, 512}, true},
        // Fine coordinates over an odd-sized quad: fractions too fine for the
        // fixed-point walk, so the exact one runs, wrapping at the edges.
        MapCase{"BilinearFineCoordinates", 1004, 205, 2, 1, 1001, 203, 1023, 7,
                Coords{{-4194303, 16777215, 3, 12582913}, {1, 8388609, 16777213, 5}, 1 << 26}, true}),
    [](const auto& info) { return info.param.name; });

TEST(RenderDevice, HandCheckedSamples) {
  // T = N: pixel (i, j) is texel (i, j).
  {
    auto tex = PatternTexture(32, 32);
    Rig rig(32, 32);
    rig.Draw(*tex, Quad(0, 0, 32, 32, kFull));
    for (int j = 0; j < 32; ++j) {
      for (int i = 0; i < 32; ++i) ASSERT_EQ(rig.target->ReadRaw(i, j), tex->ReadRaw(i, j)) << i << "," << j;
    }
  }
  // T = 2048, N = 256: pixel (i, j) is texel (8i, 8j), also with the linear
  // mag filter, since the map minifies.
  {
    auto tex = PatternTexture(2048, 2048);
    Rig rig(256, 256);
    rig.device->SetTextureStageState(0, StageState::kMagFilter, kFilterLinear);
    rig.Draw(*tex, Quad(0, 0, 256, 256, kFull));
    for (int j = 0; j < 256; ++j) {
      for (int i = 0; i < 256; ++i) ASSERT_EQ(rig.target->ReadRaw(i, j), tex->ReadRaw(8 * i, 8 * j));
    }
  }
  // A 3000-texel row over 1000 pixels at x = 5: texel 3 (i - 5).
  {
    auto tex = PatternTexture(3000, 1);
    Rig rig(1005, 1);
    rig.Draw(*tex, Quad(5, 0, 1000, 1, kFull));
    for (int i = 5; i < 1005; ++i) ASSERT_EQ(rig.target->ReadRaw(i, 0), tex->ReadRaw(3 * (i - 5), 0)) << i;
  }
}

// T = 2048, N = 4096 with linear magnification: pixel (i, j) blends the four
// texels around (i/2 - 0.5, j/2 - 0.5): halves where the coordinate is even,
// the texel itself where it is odd; the edges wrap.
TEST(RenderDevice, MagnifiedTwiceBlendsHalfTexels) {
  auto tex = PatternTexture(2048, 2048);
  Rig rig(4096, 4096);
  rig.device->SetTextureStageState(0, StageState::kMagFilter, kFilterLinear);
  rig.Draw(*tex, Quad(0, 0, 4096, 4096, kFull));
  auto lo = [](int p) { return p % 2 == 1 ? (p - 1) / 2 : (p / 2 + 2047) % 2048; };
  int wrong = 0;
  for (int j = 0; j < 4096; ++j) {
    const int y = lo(j), y1 = (y + 1) % 2048, fy = j % 2 == 1 ? 0 : 128;
    for (int i = 0; i < 4096; ++i) {
      const int x = lo(i), x1 = (x + 1) % 2048, fx = i % 2 == 1 ? 0 : 128;
      const std::uint32_t want = BlendChannels(tex->ReadRaw(x, y), tex->ReadRaw(x1, y), tex->ReadRaw(x, y1),
                                               tex->ReadRaw(x1, y1), fx, fy);
      if (rig.target->ReadRaw(i, j) != want && ++wrong < 5) ADD_FAILURE() << i << "," << j;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(RenderDevice, BilinearNextToTheEdgeBlendsTheOppositeEdge) {
  auto tex = Surface::Create(4, 1, kDesktopFormat);
  const std::uint32_t values[4] = {0x10, 0x40, 0x90, 0xF0};
  for (int x = 0; x < 4; ++x) tex->WriteRaw(x, 0, values[x]);
  // 4 texels over 8 pixels: pixel 0 sits at texel position -0.5, halfway
  // between texel 3 and texel 0.
  Rig rig(8, 1);
  rig.device->SetTextureStageState(0, StageState::kMagFilter, kFilterLinear);
  rig.Draw(*tex, Quad(0, 0, 8, 1, kFull));
  EXPECT_EQ(rig.target->ReadRaw(0, 0), (tex->ReadRaw(3, 0) + tex->ReadRaw(0, 0) + 1) / 2);
  EXPECT_EQ(rig.target->ReadRaw(1, 0), tex->ReadRaw(0, 0));
  EXPECT_EQ(rig.target->ReadRaw(7, 0), tex->ReadRaw(3, 0));
}

// Additive blending counts how often each pixel is drawn.
TEST(RenderDevice, CoverageIsTheRectangleOnceAndTheDiagonalGoesToTheSecondTriangle) {
  auto one = Surface::Create(1, 1, kDesktopFormat);
  one->WriteRaw(0, 0, 0x010101);
  struct Case {
    float x0, y0, w, h;
    int first, last_x, first_y, last_y;  // pixels x in [first, last_x), y in [first_y, last_y)
  };
  for (const Case& c : {Case{3, 5, 7, 9, 3, 10, 5, 14}, Case{0, 0, 1, 1, 0, 1, 0, 1},
                        Case{0.5f, 0.25f, 4, 4, 1, 5, 1, 5}, Case{-3, -2, 8, 6, 0, 5, 0, 4}}) {
    Rig rig(20, 20, kDesktopFormat, 0);
    rig.device->SetRenderState(RenderState::kAlphaBlendEnable, 1);
    rig.device->SetRenderState(RenderState::kSrcBlend, kBlendOne);
    rig.device->SetRenderState(RenderState::kDestBlend, kBlendOne);
    rig.Draw(*one, Quad(c.x0, c.y0, c.w, c.h, kFull));
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        const bool inside = x >= c.first && x < c.last_x && y >= c.first_y && y < c.last_y;
        ASSERT_EQ(rig.target->ReadRaw(x, y), inside ? 0x010101u : 0u) << c.x0 << ": " << x << "," << y;
      }
    }
  }
  // Each triangle alone on a 6 x 4 quad at (2, 1): the first takes s + t < 1.
  for (int second = 0; second < 2; ++second) {
    Rig rig(12, 8, kDesktopFormat, 0);
    auto q = Quad(2, 1, 6, 4, kFull);
    const std::array<QuadVertex, 4> tri = second ? std::array<QuadVertex, 4>{q[1], q[3], q[2], q[2]} : q;
    rig.Draw(*one, tri, 3);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 12; ++x) {
        const int s = x - 2, t = y - 1;
        const bool in_rect = s >= 0 && s < 6 && t >= 0 && t < 4;
        const bool first_half = s * 4 + t * 6 < 24;
        const bool want = in_rect && (second ? !first_half : first_half);
        ASSERT_EQ(rig.target->ReadRaw(x, y) != 0, want) << second << ": " << x << "," << y;
      }
    }
  }
}

TEST(RenderDevice, CullingByScreenWinding) {
  auto tex = PatternTexture(4, 4);
  struct Case {
    std::uint32_t cull;
    bool mirrored;  // x running right to left: counterclockwise on the screen
    bool drawn;
  };
  for (const Case& c : {Case{kCullCcw, false, true}, Case{kCullCcw, true, false}, Case{kCullCw, false, false},
                        Case{kCullCw, true, true}, Case{kCullNone, false, true}, Case{kCullNone, true, true}}) {
    Rig rig(4, 4);
    rig.device->SetRenderState(RenderState::kCullMode, c.cull);
    rig.Draw(*tex, c.mirrored ? Quad(4, 0, -4, 4, kFull) : Quad(0, 0, 4, 4, kFull));
    int drawn = 0;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) drawn += rig.target->ReadRaw(x, y) != kSentinel;
    }
    EXPECT_EQ(drawn, c.drawn ? 16 : 0) << c.cull << " " << c.mirrored;
    if (c.drawn && c.mirrored) {
      // Mirrored: the pixel centre at x = 1 has s = 3/4: texel 3.
      EXPECT_EQ(rig.target->ReadRaw(1, 2), tex->ReadRaw(3, 2));
    }
  }
}

TEST(RenderDevice, ColourKeySkipsKeyTexelsOnlyWhenEnabled) {
  auto tex = PatternTexture(4, 4);
  tex->WriteRaw(1, 2, 0);
  tex->set_color_key(0);
  for (const std::uint32_t filter : {kFilterPoint, kFilterLinear}) {
    for (const std::uint32_t key : {0u, 1u}) {
      Rig rig(8, 8);
      rig.device->SetRenderState(RenderState::kColorKeyEnable, key);
      rig.device->SetTextureStageState(0, StageState::kMagFilter, filter);
      rig.Draw(*tex, Quad(0, 0, 8, 8, kFull));
      // Pixels 2 and 3 of each axis take texel 1 as their nearest texel.
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          const bool key_texel = x / 2 == 1 && y / 2 == 2;
          const std::uint32_t got = rig.target->ReadRaw(x, y);
          if (key_texel && key) {
            EXPECT_EQ(got, kSentinel) << x << "," << y;
          } else {
            EXPECT_NE(got, kSentinel) << x << "," << y;
          }
          if (key_texel && !key && filter == kFilterPoint) {
            EXPECT_EQ(got, 0u);
          }
        }
      }
    }
  }
  // A texture without a key is drawn whole.
  auto plain = PatternTexture(2, 2);
  plain->WriteRaw(0, 0, 0);
  Rig rig(2, 2);
  rig.device->SetRenderState(RenderState::kColorKeyEnable, 1);
  rig.Draw(*plain, Quad(0, 0, 2, 2, kFull));
  EXPECT_EQ(rig.target->ReadRaw(0, 0), 0u);
}

// Diffuse alpha, blending and modulation, through the 32-bit target and the
// 24-bit one (a different path) alike.
TEST(RenderDevice, AlphaBlendingAndModulation) {
  struct Case {
    std::uint32_t color, alpha_op, src, dest;
    std::uint8_t texel, before, want;
  };
  const Case cases[] = {
      // texel * 128/255 + before * 127/255, rounded.
      {0x80FFFFFF, kOpSelectArg2, kBlendSrcAlpha, kBlendInvSrcAlpha, 200, 100, 150},
      {0x80FFFFFF, kOpSelectArg2, kBlendSrcAlpha, kBlendInvSrcAlpha, 255, 0, 128},
      {0x00FFFFFF, kOpSelectArg2, kBlendSrcAlpha, kBlendInvSrcAlpha, 200, 100, 100},
      {0xFFFFFFFF, kOpSelectArg2, kBlendSrcAlpha, kBlendInvSrcAlpha, 201, 100, 201},
      // The texture's alpha (none: opaque) ignores the diffuse alpha.
      {0x00FFFFFF, kOpSelectArg1, kBlendSrcAlpha, kBlendInvSrcAlpha, 200, 100, 200},
      // Modulation: 200 * 128 / 255 = 100.4.
      {0xFF808080, kOpSelectArg2, kBlendSrcAlpha, kBlendInvSrcAlpha, 200, 7, 100},
      {0xFFFFFFFF, kOpSelectArg2, kBlendOne, kBlendOne, 200, 100, 255},
  };
  for (const PixelFormat f : {kDesktopFormat, PixelFormat{24, kFormat24}}) {
    for (const Case& c : cases) {
      auto tex = Surface::Create(2, 2, f);
      tex->FillRaw(f.Pack(MakeColorRef(c.texel, c.texel, c.texel)));
      Rig rig(2, 2, f, f.Pack(MakeColorRef(c.before, c.before, c.before)));
      rig.device->SetRenderState(RenderState::kAlphaBlendEnable, 1);
      rig.device->SetRenderState(RenderState::kSrcBlend, c.src);
      rig.device->SetRenderState(RenderState::kDestBlend, c.dest);
      rig.device->SetTextureStageState(0, StageState::kAlphaOp, c.alpha_op);
      rig.Draw(*tex, Quad(0, 0, 2, 2, kFull, c.color));
      EXPECT_EQ(rig.target->GetPixel(1, 1), MakeColorRef(c.want, c.want, c.want))
          << f.depth << " colour " << std::hex << c.color << std::dec << " texel " << int{c.texel};
    }
  }
  // Blending off: the texel replaces the pixel whatever the alpha.
  auto tex = PatternTexture(2, 2);
  Rig rig(2, 2);
  rig.device->SetTextureStageState(0, StageState::kAlphaOp, kOpSelectArg2);
  rig.Draw(*tex, Quad(0, 0, 2, 2, kFull, 0x10FFFFFF));
  EXPECT_EQ(rig.target->ReadRaw(1, 0), tex->ReadRaw(1, 0));
}

// The general path (24-bit, keying, 16-bit) gives the colours the 32-bit
// loop gives, for point and linear filtering on a general quad.
TEST(RenderDevice, AllFormatsAgreeWithTheThirtyTwoBitLoop) {
  const Coords coords{{10, 100, 30, 127}, {5, 17, 60, 33}, 128};
  for (const std::uint32_t filter : {kFilterPoint, kFilterLinear}) {
    auto tex32 = PatternTexture(16, 16);
    Rig rig32(60, 40);
    rig32.device->SetTextureStageState(0, StageState::kMagFilter, filter);
    rig32.Draw(*tex32, Quad(1, 2, 57, 35, coords));
    for (const PixelFormat f : {PixelFormat{24, kFormat24}, PixelFormat{24, kFormat24RedLow},
                                PixelFormat{32, kFormat32RedLow}}) {
      auto tex = PatternTexture(16, 16, f);
      Rig rig(60, 40, f, f.Pack(kDesktopFormat.Unpack(kSentinel)));
      rig.device->SetTextureStageState(0, StageState::kMagFilter, filter);
      rig.Draw(*tex, Quad(1, 2, 57, 35, coords));
      for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
          ASSERT_EQ(rig.target->GetPixel(x, y), rig32.target->GetPixel(x, y))
              << f.depth << "/" << f.code << " filter " << filter << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(RenderDevice, DitherOnlyOnNarrowTargetsAndNeverMovesExactColours) {
  const PixelFormat f16{16, kFormat565};
  struct Case {
    PixelFormat format;
    ColorRef color;
    bool dither;
  };
  for (const Case& c : {Case{f16, MakeColorRef(100, 100, 100), false}, Case{f16, MakeColorRef(100, 100, 100), true},
                        Case{f16, MakeColorRef(8, 132, 248), true},
                        Case{PixelFormat{15, kFormat555}, MakeColorRef(100, 100, 100), true},
                        Case{kDesktopFormat, MakeColorRef(100, 101, 102), true}}) {
    const PixelFormat f = c.format;
    auto tex = Surface::Create(4, 4, f);
    tex->FillRaw(f.Pack(c.color));  // what the texel holds, already packed
    const ColorRef stored = f.Unpack(f.Pack(c.color));
    // A texture of exact colours never moves; the blended half-colour does.
    Rig exact(4, 4, f, 0);
    exact.device->SetRenderState(RenderState::kDitherEnable, c.dither);
    exact.Draw(*tex, Quad(0, 0, 4, 4, kFull));
    Rig half(8, 8, f, 0);
    half.device->SetRenderState(RenderState::kDitherEnable, c.dither);
    half.device->SetRenderState(RenderState::kAlphaBlendEnable, 1);
    half.device->SetRenderState(RenderState::kSrcBlend, kBlendSrcAlpha);
    half.device->SetRenderState(RenderState::kDestBlend, kBlendInvSrcAlpha);
    half.device->SetTextureStageState(0, StageState::kAlphaOp, kOpSelectArg2);
    half.Draw(*tex, Quad(0, 0, 8, 8, kFull, 0x80FFFFFF));
    // The blend of the stored colour with black, before packing.
    const std::uint32_t r = (RedOf(stored) * 128 + 127) / 255;
    int up = 0;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        ASSERT_EQ(exact.target->GetPixel(x, y), stored);
        const ColorRef got = half.target->GetPixel(x, y);
        const std::uint32_t plain = f.Unpack(f.Pack(MakeColorRef(r, 0, 0))) & 0xFF;
        ASSERT_GE(RedOf(got), plain);
        up += RedOf(got) != plain;
      }
    }
    const bool narrow = f.depth <= 16;
    // Between two stored levels: the dither spreads pixels over both.
    const bool between = RedOf(f.Unpack(f.Pack(MakeColorRef(r, 0, 0)))) < r;
    if (c.dither && narrow && between) {
      EXPECT_GT(up, 0) << f.depth;
      EXPECT_LT(up, 16) << f.depth;
    } else {
      EXPECT_EQ(up, 0) << f.depth;
    }
  }
}

TEST(RenderDevice, LinearMagOnlyWhereOnePixelStepCoversAtMostOneTexel) {
  auto tex = PatternTexture(16, 16);
  struct Case {
    int n;
    bool blended;
  };
  // 16 texels over 15 pixels minify; over 16 (a step of exactly one texel)
  // and 32 they magnify.
  for (const Case& c : {Case{15, false}, Case{16, true}, Case{32, true}}) {
    Rig rig(c.n, c.n);
    rig.device->SetTextureStageState(0, StageState::kMagFilter, kFilterLinear);
    rig.Draw(*tex, Quad(0, 0, static_cast<float>(c.n), static_cast<float>(c.n), kFull));
    const int p = c.n - 2;
    EXPECT_EQ(rig.target->ReadRaw(p, p), Expected(*tex, 0, 0, c.n, c.n, kFull, p, p, c.blended)) << c.n;
    EXPECT_NE(rig.target->ReadRaw(p, p), Expected(*tex, 0, 0, c.n, c.n, kFull, p, p, !c.blended)) << c.n;
  }
}

TEST(RenderDevice, DegenerateInputDrawsNothing) {
  auto tex = PatternTexture(4, 4);
  Rig rig(4, 4);
  auto q = Quad(0, 0, 4, 4, kFull);
  rig.device->DrawTriangleStrip(q.data(), 4);  // no texture bound
  rig.device->SetTexture(0, tex.get());
  rig.device->DrawTriangleStrip(q.data(), 2);
  rig.device->DrawTriangleStrip(nullptr, 4);
  auto flat = Quad(0, 0, 4, 0, kFull);
  rig.device->DrawTriangleStrip(flat.data(), 4);
  auto nan = q;
  nan[0].x = std::numeric_limits<float>::quiet_NaN();
  nan[3].x = std::numeric_limits<float>::quiet_NaN();
  rig.device->DrawTriangleStrip(nan.data(), 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(rig.target->ReadRaw(x, y), kSentinel);
  }
  // Absurd texture coordinates and far-away vertices still draw, clipped.
  auto wild = Quad(-100000, -3, 200000, 1e6f, kFull);
  wild[1].tu = 1e30f;
  wild[2].tv = std::numeric_limits<float>::infinity();
  rig.device->DrawTriangleStrip(wild.data(), 4);
  EXPECT_NE(rig.target->ReadRaw(0, 0), kSentinel);
}

// Every way to the pixels that can change them moves the version; reading
// does not; no two surfaces, even one made where another was freed, share one.
TEST(SurfaceVersion, MovesOnEveryWritePathOnly) {
  auto other = Surface::Create(4, 4, kDesktopFormat);
  using Step = std::function<void(Surface&)>;
  const std::pair<const char*, Step> writes[] = {
      {"data", [](Surface& s) { s.data()[0] = 1; }},
      {"row", [](Surface& s) { s.row(2)[0] = 1; }},
      {"WriteRaw", [](Surface& s) { s.WriteRaw(1, 1, 7); }},
      {"SetPixel", [](Surface& s) { s.SetPixel(1, 1, 7); }},
      {"FillRaw", [](Surface& s) { s.FillRaw(9); }},
      {"CopyFrom", [&](Surface& s) { s.CopyFrom(*other, other->bounds(), 0, 0); }},
      {"Lose", [](Surface& s) { s.Lose(); }},
      {"Restore", [](Surface& s) { s.Restore(); }},
  };
  for (const auto& [name, write] : writes) {
    auto s = Surface::Create(4, 4, kDesktopFormat);
    const Surface& read = *s;
    const std::uint64_t before = s->version();
    EXPECT_NE(before, other->version());
    (void)read.data();
    (void)read.row(1);
    (void)read.ReadRaw(0, 0);
    (void)read.GetPixel(0, 0);
    (void)read.View();
    EXPECT_EQ(s->version(), before) << name;
    write(*s);
    EXPECT_NE(s->version(), before) << name;
  }
  std::uint64_t gone = 0;
  {
    auto s = Surface::Create(4, 4, kDesktopFormat);
    s->SetPixel(0, 0, 1);
    gone = s->version();
  }
  auto again = Surface::Create(4, 4, kDesktopFormat);
  again->SetPixel(0, 0, 1);
  EXPECT_NE(again->version(), gone);
}

std::vector<std::uint32_t> Pixels(const Surface& s) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < s.height(); ++y) {
    for (int x = 0; x < s.width(); ++x) out.push_back(s.ReadRaw(x, y));
  }
  return out;
}

using Configure = std::function<void(RenderDevice&)>;

// What a device that has never drawn makes of one draw over `fill`.
std::vector<std::uint32_t> Fresh(const Surface& like, std::uint32_t fill, Surface& tex,
                                 const Configure& configure, const std::array<QuadVertex, 4>& q) {
  Rig rig(like.width(), like.height(), like.format(), fill);
  configure(*rig.device);
  rig.Draw(tex, q);
  return Pixels(*rig.target);
}

// The editor's frame: blending with an opaque diffuse alpha, no key, dither.
void EditorStates(RenderDevice& d) {
  d.SetRenderState(RenderState::kAlphaBlendEnable, 1);
  d.SetRenderState(RenderState::kSrcBlend, kBlendSrcAlpha);
  d.SetRenderState(RenderState::kDestBlend, kBlendInvSrcAlpha);
  d.SetRenderState(RenderState::kColorKeyEnable, 0);
  d.SetRenderState(RenderState::kDitherEnable, 1);
  d.SetRenderState(RenderState::kCullMode, kCullNone);
  d.SetTextureStageState(0, StageState::kMagFilter, kFilterLinear);
  d.SetTextureStageState(0, StageState::kAlphaOp, kOpSelectArg2);
}

// A device drawing the same whole-target quad frame after frame, over a
// target cleared to a different value each time, gives what a fresh device
// gives, whatever changed in between.
TEST(RenderDevice, RepeatedWholeTargetDrawsMatchFreshDraws) {
  for (const PixelFormat f : {kDesktopFormat, PixelFormat{16, kFormat565}}) {
    auto tex = PatternTexture(8, 8, f);
    tex->set_color_key(tex->ReadRaw(2, 2));  // present, but keying is off
    Rig rig(16, 12, f);
    std::array<QuadVertex, 4> q = Quad(0, 0, 16, 12, kFull);
    Configure states = EditorStates;
    std::uint32_t fill = 0x1111;
    std::vector<std::uint32_t> last;
    auto frame = [&](const char* what, bool changes) {
      fill += 0x2345;
      rig.target->FillRaw(fill);
      states(*rig.device);
      rig.Draw(*tex, q);
      const std::vector<std::uint32_t> got = Pixels(*rig.target);
      EXPECT_EQ(got, Fresh(*rig.target, fill, *tex, states, q)) << what << " depth " << f.depth;
      if (changes) {
        EXPECT_NE(got, last) << what << " depth " << f.depth;
      }
      last = got;
    };
    frame("first", true);
    frame("again", false);
    frame("and again", false);
    tex->SetPixel(3, 3, MakeColorRef(250, 5, 250));
    frame("texel written", true);
    frame("texel written, again", false);
    states = [](RenderDevice& d) {
      EditorStates(d);
      d.SetTextureStageState(0, StageState::kMagFilter, kFilterPoint);
    };
    frame("point filter", true);
    q[1].tu = q[3].tu = 0.5f;
    frame("texture coordinate", true);
    frame("texture coordinate, again", false);
  }
}

// The strip's triangles cover the target whichever corners they start
// from, or are culled: every arrangement, drawn over two clears, agrees with
// a fresh device.
TEST(RenderDevice, EveryCornerOrderAndCullingAgreesWithFreshDraws) {
  auto tex = PatternTexture(8, 8);
  const int w = 9, h = 7;
  auto corner = [&](int c) {
    QuadVertex v;
    v.x = (c & 1) ? w : 0;
    v.y = (c & 2) ? h : 0;
    v.tu = (c & 1) ? 1.0f : 0.0f;
    v.tv = (c & 2) ? 1.0f : 0.0f;
    return v;
  };
  const int diagonals[2][2] = {{0, 3}, {1, 2}};
  for (int d = 0; d < 2; ++d) {
    for (int order = 0; order < 4; ++order) {
      const int* mid = diagonals[d];
      const int* ends = diagonals[1 - d];
      const std::array<QuadVertex, 4> q{corner(ends[order & 1]), corner(mid[order >> 1]),
                                        corner(mid[1 - (order >> 1)]), corner(ends[1 - (order & 1)])};
      for (const std::uint32_t cull : {kCullCcw, kCullCw, kCullNone}) {
        const Configure states = [cull](RenderDevice& dev) { dev.SetRenderState(RenderState::kCullMode, cull); };
        Rig rig(w, h);
        for (const std::uint32_t fill : {0x00AA0000u, 0x0000BB00u}) {
          rig.target->FillRaw(fill);
          states(*rig.device);
          rig.Draw(*tex, q);
          EXPECT_EQ(Pixels(*rig.target), Fresh(*rig.target, fill, *tex, states, q))
              << "diagonal " << d << " order " << order << " cull " << cull;
        }
      }
    }
  }
}

// A target larger than the cache is copied back another way, in two parts
// whose rows do not start on 16-byte boundaries.
TEST(RenderDevice, LargeTargetReplaysEveryPixel) {
  auto tex = PatternTexture(8, 8);
  const int side = 1449;  // 8.4 MB, rows of 5796 bytes
  Rig rig(side, side);
  const auto q = Quad(0, 0, side, side, kFull);
  rig.Draw(*tex, q);
  const std::vector<std::uint32_t> first = Pixels(*rig.target);
  rig.target->FillRaw(0);
  rig.Draw(*tex, q);
  EXPECT_TRUE(Pixels(*rig.target) == first);
}

// Draws that keep some of what the target held (a key, a translucent blend,
// a quad short of the whole target), repeated over new clears: the same as
// with no device history, frame after frame.
TEST(RenderDevice, DrawsThatReadTheTargetAreNeverReplayed) {
  auto tex = PatternTexture(8, 8);
  tex->set_color_key(tex->ReadRaw(1, 1));
  const std::array<QuadVertex, 4> whole = Quad(0, 0, 12, 10, kFull);
  struct Case {
    const char* name;
    Configure states;
    std::array<QuadVertex, 4> q;
  };
  const Case cases[] = {
      {"colour key",
       [](RenderDevice& d) {
         EditorStates(d);
         d.SetRenderState(RenderState::kColorKeyEnable, 1);
       },
       whole},
      {"alpha 128", EditorStates, Quad(0, 0, 12, 10, kFull, 0x80FFFFFF)},
      {"blend one, one",
       [](RenderDevice& d) {
         EditorStates(d);
         d.SetRenderState(RenderState::kDestBlend, kBlendOne);
       },
       whole},
      {"a pixel short", EditorStates, Quad(0, 0, 11, 10, kFull)},
      {"one half", EditorStates, {whole[0], whole[1], whole[2], whole[2]}},
  };
  for (const Case& c : cases) {
    Rig rig(12, 10);
    for (const std::uint32_t fill : {0x00404040u, 0x00907010u, 0x00102030u}) {
      rig.target->FillRaw(fill);
      c.states(*rig.device);
      rig.Draw(*tex, c.q);
      EXPECT_EQ(Pixels(*rig.target), Fresh(*rig.target, fill, *tex, c.states, c.q)) << c.name;
    }
  }
}

}  // namespace
}  // namespace texcut
