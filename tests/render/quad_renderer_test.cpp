/*
 * Exercises the quad renderer end to end by drawing small patterned textures into a display
 * surface and reading the raw pixels back. Each test opens a square surface, makes texture sprites
 * in the display's sprite table, builds quads that refer to those sprites by number, and draws
 * between BeginQuadScene and EndQuadScene. The render device first exists once a scene has begun
 * with a surface open, so tests fetch it after that point. Quad records, device states and pixels
 * are checked separately, because a draw may change pixels and states but must leave the record as
 * it was.
 */
#include "render/quad_renderer.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "render/display.h"
#include "render/sprites.h"
#include "tests/render/recording_window.h"

namespace texcut {
namespace {

using test::RecordingWindow;

// Deterministic time source: at 1,000,000 ticks per second, each reading moves on by 1000 ticks,
// so every call to Now appears one millisecond after the last. The first reading is 1000, not 0.
class StillClock final : public TickClock {
 public:
  bool Frequency(std::uint64_t& f) override {
    f = 1'000'000;
    return true;
  }
  bool Now(std::uint64_t& t) override {
    t = now += 1000;
    return true;
  }
  std::uint64_t now = 0;
};

// Hashes the coordinates in unsigned arithmetic, where overflow wraps harmlessly. The mask clears
// the top byte and the OR makes each colour byte odd, so Pattern(0, 0) gives 0x010101 and colour
// keying on black drops no texel.
std::uint32_t Pattern(std::int32_t x, std::int32_t y) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u;
  h ^= h >> 15;
  return (h & 0xFFFFFF) | 0x010101;  // never black
}

// All three colour bytes are even while Pattern's are odd, so a background pixel can never be
// mistaken for a drawn one.
constexpr std::uint32_t kBackground = 0x00405060;

// Member order matters: the display is built from the clock and the renderer from the display, and
// destruction runs in reverse. The window is declared before the display so that it outlives it.
class QuadRendererTest : public ::testing::Test {
 protected:
  StillClock clock;
  RecordingWindow window{0, 0, 640, 480};
  Display display{clock};
  QuadRenderer quads{display};

  void SetUp() override {
    // The display comes up before the renderer that relies on it. A fatal failure here makes the
    // framework skip the test body.
    ASSERT_EQ(display.InitDisplay(), 1);
    ASSERT_EQ(quads.InitQuadRenderer(), 1);
  }
  void TearDown() override {
    // Quads go first because their records point at surfaces held by the display's sprites.
    quads.FreeAllQuadSprites();
    display.ShutdownDisplay();
  }

  // An n x n display surface filled with the background colour.
  Surface& Open(std::int32_t n) {
    // EXPECT rather than ASSERT, since the fatal form can only be used in functions returning
    // void.
    EXPECT_EQ(display.OpenDisplaySurface(&window, 0, 0, n, n, 1, 0, 0), 1);
    Surface* back = display.DisplayBackBuffer();
    back->FillRaw(kBackground);
    return *back;
  }
  // Texture sprite `number`, t x t, holding the pattern.
  Surface& Texture(int number, std::int32_t t) {
    Surface* s = display.sprites().MakeSprite(number, t, t, kSpriteTexture);
    EXPECT_NE(s, nullptr);
    for (std::int32_t y = 0; y < t; ++y) {
      for (std::int32_t x = 0; x < t; ++x) s->WriteRaw(x, y, Pattern(x, y));
    }
    return *s;
  }
};

TEST_F(QuadRendererTest, StartsWithFiftyEmptySlotsAndNeedsTheAdapter) {
  EXPECT_EQ(quads.capacity(), 50);
  EXPECT_EQ(quads.FindQuadSprite(0), nullptr);
  EXPECT_EQ(quads.device(), nullptr);
  StillClock c;
  Display bare(c, DisplayAdapter{false, 16384});
  bare.InitDisplay();
  QuadRenderer none(bare);
  EXPECT_EQ(none.InitQuadRenderer(), 0);
  EXPECT_EQ(none.capacity(), 50);
}

TEST_F(QuadRendererTest, FirstSceneCreatesTheDeviceAndSetsTheFourStates) {
  EXPECT_EQ(quads.BeginQuadScene(), 0);  // no display surface yet
  EXPECT_EQ(quads.device(), nullptr);
  Surface& back = Open(64);
  ASSERT_EQ(quads.BeginQuadScene(), 1);
  RenderDevice* device = quads.device();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device, display.device());
  EXPECT_EQ(&device->target(), &back);
  EXPECT_TRUE(quads.in_scene());
  EXPECT_EQ(device->GetRenderState(RenderState::kAlphaBlendEnable), 1u);
  EXPECT_EQ(device->GetRenderState(RenderState::kSrcBlend), kBlendSrcAlpha);
  EXPECT_EQ(device->GetRenderState(RenderState::kDestBlend), kBlendInvSrcAlpha);
  EXPECT_EQ(device->GetRenderState(RenderState::kColorKeyEnable), 1u);

  // A nested scene fails and sets nothing.
  quads.SetQuadColorKey(0);
  // Keying is off and the source blend is changed, both unlike what a scene start sets, so a
  // refused start that still wrote its states would show up below.
  device->SetRenderState(RenderState::kSrcBlend, kBlendOne);
  EXPECT_EQ(quads.BeginQuadScene(), 0);
  EXPECT_TRUE(quads.in_scene());
  EXPECT_EQ(device->GetRenderState(RenderState::kColorKeyEnable), 0u);
  EXPECT_EQ(device->GetRenderState(RenderState::kSrcBlend), kBlendOne);

  quads.EndQuadScene();
  EXPECT_FALSE(quads.in_scene());
  EXPECT_FALSE(device->in_scene());
  quads.EndQuadScene();  // nothing open: nothing happens
  EXPECT_FALSE(device->in_scene());
  // The next scene keeps the device and switches keying on again.
  ASSERT_EQ(quads.BeginQuadScene(), 1);
  EXPECT_EQ(quads.device(), device);
  EXPECT_EQ(device->GetRenderState(RenderState::kColorKeyEnable), 1u);
  quads.EndQuadScene();
}

TEST_F(QuadRendererTest, CreationFillsTheVerticesFromTheTextureSprite) {
  Open(64);
  Surface& tex = Texture(1, 32);
  display.sprites().MakeSprite(2, 8, 8, kSpritePlain);
  QuadSprite* q = quads.CreateQuadSprite(1, 1);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q, quads.FindQuadSprite(1));
  EXPECT_EQ(q->texture, &tex);
  EXPECT_EQ(q->width, 32);
  EXPECT_EQ(q->height, 32);
  // Columns are x, y, tu, tv. Rows run top left, top right, bottom left, bottom right, with
  // positions in pixels and texture coordinates from 0 to 1.
  const float want[4][4] = {{0, 0, 0, 0}, {32, 0, 1, 0}, {0, 32, 0, 1}, {32, 32, 1, 1}};
  for (int k = 0; k < 4; ++k) {
    const QuadVertex& v = q->vertices[k];
    EXPECT_EQ(v.x, want[k][0]);
    EXPECT_EQ(v.y, want[k][1]);
    EXPECT_EQ(v.tu, want[k][2]);
    EXPECT_EQ(v.tv, want[k][3]);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(v.rhw, 1.0f);
    EXPECT_EQ(v.color, 0xFFFFFFFFu);
    EXPECT_EQ(v.specular, 0u);
  }

  // Failures: the slot is emptied by a missing or non-texture sprite; a
  // negative number changes nothing.
  EXPECT_EQ(quads.CreateQuadSprite(-1, 1), nullptr);
  EXPECT_EQ(quads.CreateQuadSprite(1, 2), nullptr);
  EXPECT_EQ(quads.FindQuadSprite(1), nullptr);
  // Fills the slot again so that the next failure, a sprite number that doesn't exist, has
  // something to empty.
  ASSERT_NE(quads.CreateQuadSprite(1, 1), nullptr);
  EXPECT_EQ(quads.CreateQuadSprite(1, 7), nullptr);
  EXPECT_EQ(quads.FindQuadSprite(1), nullptr);
  EXPECT_EQ(quads.capacity(), 50);
}

TEST_F(QuadRendererTest, GrowsToTheNumberPlusFiftyKeepingTheRecords) {
  Open(64);
  Texture(1, 16);
  Texture(3, 8);
  QuadSprite* first = quads.CreateQuadSprite(0, 1);
  ASSERT_NE(first, nullptr);
  // Creation would put 0 here, so finding 0.25 after the growth proves the record was carried over
  // and not rebuilt.
  first->vertices[2].tu = 0.25f;
  // Slot 49 is the last of the initial fifty, so this fits without growing.
  ASSERT_NE(quads.CreateQuadSprite(49, 3), nullptr);
  EXPECT_EQ(quads.FindQuadSprite(50), nullptr);
  // The first number past the end that is used: 60 + 50 gives 110 slots. Slot 0 is then looked up
  // afresh, not read through the earlier pointer, so the test doesn't depend on records keeping
  // their address.
  ASSERT_NE(quads.CreateQuadSprite(60, 1), nullptr);
  EXPECT_EQ(quads.capacity(), 110);
  ASSERT_NE(quads.FindQuadSprite(0), nullptr);
  EXPECT_EQ(quads.FindQuadSprite(0)->vertices[2].tu, 0.25f);
  EXPECT_EQ(quads.FindQuadSprite(49)->width, 8);
  for (int n = 1; n < 110; ++n) {
    if (n != 49 && n != 60) {
      EXPECT_EQ(quads.FindQuadSprite(n), nullptr) << n;
    }
  }
  EXPECT_EQ(quads.FindQuadSprite(110), nullptr);
}

TEST_F(QuadRendererTest, ResizeMovesPositionsAndKeepsTextureCoordinates) {
  Open(64);
  Texture(1, 16);
  QuadSprite* q = quads.CreateQuadSprite(1, 1);
  // Values that creation never gives these corners (1 and 0), so a resize that recomputed texture
  // coordinates would be caught.
  q->vertices[3].tu = 0.75f;
  q->vertices[0].tv = 0.125f;
  quads.ResizeQuadSprite(1, 70000, 40);
  // The stored width keeps just the low 16 bits, 70000 - 65536 = 4464, while the float vertex
  // positions hold the full 70000.
  EXPECT_EQ(q->width, static_cast<std::int16_t>(70000 & 0xFFFF));
  EXPECT_EQ(q->height, 40);
  EXPECT_EQ(q->vertices[1].x, 70000.0f);
  EXPECT_EQ(q->vertices[3].x, 70000.0f);
  EXPECT_EQ(q->vertices[3].y, 40.0f);
  EXPECT_EQ(q->vertices[2].x, 0.0f);
  EXPECT_EQ(q->vertices[2].y, 40.0f);
  EXPECT_EQ(q->vertices[3].tu, 0.75f);
  EXPECT_EQ(q->vertices[0].tv, 0.125f);
  quads.ResizeQuadSprite(2, 5, 5);  // no such quad: nothing happens
  quads.ResizeQuadSprite(500, 5, 5);
}

// A 2048 texture over a 256 display: pixel (i, j) takes texel (8i, 8j), also
// with the quality flag, since the draw minifies.
TEST_F(QuadRendererTest, FreshQuadShowsTheWholeTexture) {
  Surface& back = Open(256);
  Surface& tex = Texture(1, 2048);
  ASSERT_NE(quads.CreateQuadSprite(1, 1), nullptr);
  ASSERT_EQ(quads.BeginQuadScene(), 1);
  quads.SetQuadQuality(1);
  // Only the positions shrink; texture coordinates still span 0 to 1, so each pixel steps 2048 /
  // 256 = 8 texels and the last one reads texel 2040.
  quads.ResizeQuadSprite(1, 256, 256);
  quads.DrawQuadSprite(1, 0, 0);
  quads.EndQuadScene();
  for (int j = 0; j < 256; ++j) {
    for (int i = 0; i < 256; ++i) ASSERT_EQ(back.ReadRaw(i, j), tex.ReadRaw(8 * i, 8 * j)) << i << "," << j;
  }
  RenderDevice& d = *quads.device();
  EXPECT_EQ(d.GetTextureStageState(0, StageState::kMagFilter), kFilterLinear);
  EXPECT_EQ(d.GetTextureStageState(0, StageState::kAlphaOp), kOpSelectArg2);
  EXPECT_EQ(d.texture(0), &tex);
}

TEST_F(QuadRendererTest, DrawAtAnOffsetMovesThatDrawOnly) {
  Surface& back = Open(16);
  Surface& tex = Texture(1, 4);
  QuadSprite* q = quads.CreateQuadSprite(1, 1);
  const auto before = q->vertices;
  ASSERT_EQ(quads.BeginQuadScene(), 1);
  quads.DrawQuadSprite(1, 5, 3);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The right and bottom edges are exclusive: a 4 x 4 quad at (5, 3) covers x 5 to 8 and y 3
      // to 6.
      const bool inside = x >= 5 && x < 9 && y >= 3 && y < 7;
      ASSERT_EQ(back.ReadRaw(x, y), inside ? tex.ReadRaw(x - 5, y - 3) : kBackground) << x << "," << y;
    }
  }
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(q->vertices[k].x, before[k].x);
    EXPECT_EQ(q->vertices[k].y, before[k].y);
    EXPECT_EQ(q->vertices[k].color, before[k].color);
  }
  back.FillRaw(kBackground);
  quads.DrawQuadSprite(1, 0, 0);
  EXPECT_EQ(back.ReadRaw(0, 0), tex.ReadRaw(0, 0));
  // Had the first offset stayed in the record, this pixel would have been drawn again; at the
  // origin the quad ends at x = 3.
  EXPECT_EQ(back.ReadRaw(5, 3), kBackground);
  quads.EndQuadScene();
}

TEST_F(QuadRendererTest, AlphaBlendsWithTheDisplaySurface) {
  Surface& back = Open(4);
  Surface& tex = Texture(1, 4);
  quads.CreateQuadSprite(1, 1);
  ASSERT_EQ(quads.BeginQuadScene(), 1);
  quads.DrawQuadSpriteAlpha(1, 0, 0, 128);
  quads.EndQuadScene();
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const ColorRef t = tex.GetPixel(x, y), b = kDesktopFormat.Unpack(kBackground);
      // Weights are 128 and 255 - 128 = 127, and the added 127 rounds to nearest. A source of 1
      // over 64 gives (128 + 8128 + 127) / 255 = 32.
      auto mix = [](std::uint32_t s, std::uint32_t d) { return (s * 128 + d * 127 + 127) / 255; };
      EXPECT_EQ(back.GetPixel(x, y), MakeColorRef(mix(RedOf(t), RedOf(b)), mix(GreenOf(t), GreenOf(b)),
                                                  mix(BlueOf(t), BlueOf(b))));
    }
  }
  // The record's colour is untouched.
  EXPECT_EQ(quads.FindQuadSprite(1)->vertices[0].color, 0xFFFFFFFFu);
}

TEST_F(QuadRendererTest, ColourKeyIsOnAfterEachSceneStartUntilSwitchedOff) {
  Surface& back = Open(4);
  Surface& tex = Texture(1, 4);
  tex.WriteRaw(2, 1, 0);  // black: the sprite's key
  quads.CreateQuadSprite(1, 1);
  ASSERT_EQ(quads.BeginQuadScene(), 1);
  quads.DrawQuadSprite(1, 0, 0);
  EXPECT_EQ(back.ReadRaw(2, 1), kBackground);
  EXPECT_EQ(back.ReadRaw(1, 1), tex.ReadRaw(1, 1));
  // Takes effect in the middle of a scene, so the same quad now writes its black texel.
  quads.SetQuadColorKey(0);
  quads.DrawQuadSprite(1, 0, 0);
  EXPECT_EQ(back.ReadRaw(2, 1), 0u);
  quads.EndQuadScene();
}

TEST_F(QuadRendererTest, DrawingNoQuadTouchesNoState) {
  Surface& back = Open(4);
  Surface& tex = Texture(1, 4);
  quads.CreateQuadSprite(1, 1);
  ASSERT_EQ(quads.BeginQuadScene(), 1);
  RenderDevice& d = *quads.device();
  // Arbitrary markers: any write to these stage states by a skipped draw would replace them. The
  // quality setter that follows must not touch them either, as the filter is applied when a quad
  // is really drawn.
  d.SetTextureStageState(0, StageState::kMagFilter, 77);
  d.SetTextureStageState(0, StageState::kAlphaOp, 78);
  quads.SetQuadQuality(1);
  // Covers a negative number, empty slots including the last one, the first number past the end
  // and one far beyond it.
  for (const int n : {-1, 0, 2, 49, 50, 1000}) quads.DrawQuadSpriteAlpha(n, 0, 0, 255);
  quads.FreeQuadSprite(1);
  quads.DrawQuadSprite(1, 0, 0);
  EXPECT_EQ(d.GetTextureStageState(0, StageState::kMagFilter), 77u);
  EXPECT_EQ(d.GetTextureStageState(0, StageState::kAlphaOp), 78u);
  EXPECT_EQ(d.texture(0), nullptr);
  EXPECT_EQ(back.ReadRaw(0, 0), kBackground);
  // Freeing leaves the sprite's surface alone.
  EXPECT_EQ(display.sprites().FindSprite(1)->surface.get(), &tex);
  quads.EndQuadScene();
}

TEST_F(QuadRendererTest, SettersPassTheirValuesToTheDevice) {
  Open(4);
  ASSERT_EQ(quads.BeginQuadScene(), 1);
  RenderDevice& d = *quads.device();
  quads.SetQuadDither(1);
  quads.SetQuadCulling(kCullNone);
  quads.SetQuadColorKey(0);
  EXPECT_EQ(d.GetRenderState(RenderState::kDitherEnable), 1u);
  EXPECT_EQ(d.GetRenderState(RenderState::kCullMode), kCullNone);
  EXPECT_EQ(d.GetRenderState(RenderState::kColorKeyEnable), 0u);
  // A second, different value shows that the argument is passed on and not a fixed mode.
  quads.SetQuadCulling(kCullCw);
  EXPECT_EQ(d.GetRenderState(RenderState::kCullMode), kCullCw);
  quads.EndQuadScene();
}

TEST_F(QuadRendererTest, FreeAllEmptiesEverySlot) {
  Open(4);
  Texture(1, 4);
  quads.CreateQuadSprite(0, 1);
  // Grows the table to 70 + 50 = 120 slots; freeing everything empties them but doesn't shrink it.
  quads.CreateQuadSprite(70, 1);
  quads.FreeAllQuadSprites();
  EXPECT_EQ(quads.FindQuadSprite(0), nullptr);
  EXPECT_EQ(quads.FindQuadSprite(70), nullptr);
  EXPECT_EQ(quads.capacity(), 120);
  EXPECT_NE(display.sprites().FindSprite(1), nullptr);
}

}  // namespace
}  // namespace texcut
