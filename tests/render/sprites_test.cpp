/*
 * Exercises the sprite table of a display: making, finding, growing and releasing sprites,
 * grabbing them from the back buffer, drawing on one through an output, keeping pixels across lost
 * surfaces, and writing one out as a BMP. The fixture starts a display over a recording window and
 * borrows the table that lives inside it, so the display must be initialised and its surface
 * opened before a test body touches a sprite. Several tests reopen the display per pixel format
 * and repeat the same checks. Pixels are mostly compared as raw values or bytes, so that no colour
 * conversion can hide a difference.
 */
#include "render/sprites.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <vector>

#include "render/display.h"
#include "render/frame_pacer.h"
#include "saving/sprite_bmp.h"
#include "tests/render/recording_window.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

using test::RecordingWindow;

// A clock that never makes a present wait.
class RunningClock final : public TickClock {
 public:
  bool Frequency(std::uint64_t& f) override {
    f = 61'000;
    return true;
  }
  bool Now(std::uint64_t& t) override {
    // Each reading moves the clock on by 1,000,000 ticks, about 16 times the reported frequency of
    // 61,000. The sum is stored before it is handed out, so the first reading is 1,000,000 and not
    // 0.
    t = now_ += 1'000'000;
    return true;
  }

 private:
  std::uint64_t now_ = 0;
};

// A started display with an open 64 x 64 surface in the given desktop format.
class SpriteTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the clock exists before the
  // display that is given it and outlives it.
  RunningClock clock;
  RecordingWindow window{0, 0, 640, 480};
  Display display{clock};
  // Borrowed from the display and set at the end of Open; the fixture never deletes it.
  SpriteTable* sprites = nullptr;

  // A fatal failure in here makes the test framework skip the test body, so the bodies use the
  // table without checking it first.
  void SetUp() override { Open(kDesktopFormat); }
  void TearDown() override { display.ShutdownDisplay(); }

  void Open(PixelFormat format, std::int32_t n = 64) {
    // The display is shut down first because tests call this again while one is already running.
    // The format has to be set before the display starts and opens its surface, or the sprites
    // made later would not be in it.
    display.ShutdownDisplay();
    window.set_desktop_format(format);
    ASSERT_EQ(display.InitDisplay(), 1);
    ASSERT_EQ(display.OpenDisplaySurface(&window, 0, 0, n, n, 1, 0, 0), 1);
    sprites = &display.sprites();
  }

  // Distinct bytes everywhere, row padding included.
  static void Scribble(Surface& s, std::uint8_t seed) {
    // The byte at offset i of row y is seed + 31y + 7i, cut to 8 bits: with seed 5, row 2, offset
    // 3 it is 5 + 62 + 21 = 88. Neighbours in a row differ by 7 and bytes above each other by 31,
    // so a copy that is off by one pixel or one row shows up.
    for (std::int32_t y = 0; y < s.height(); ++y) {
      for (std::ptrdiff_t i = 0; i < s.pitch(); ++i) {
        s.row(y)[i] = static_cast<std::uint8_t>(seed + y * 31 + i * 7);
      }
    }
  }
  static std::vector<std::uint8_t> Bytes(const Surface& s) {
    // Spans pitch times height, not width times height, so a comparison of two results also covers
    // the padding at the row ends.
    return {s.data(), s.data() + s.pitch() * s.height()};
  }
  static bool AllZero(const Surface& s) {
    for (std::int32_t y = 0; y < s.height(); ++y) {
      for (std::ptrdiff_t i = 0; i < s.pitch(); ++i) {
        if (s.row(y)[i] != 0) return false;
      }
    }
    return true;
  }
};

TEST_F(SpriteTest, TextureSpriteIsBlackWithABlackColourKey) {
  Surface* s = sprites->MakeSprite(1, 2048, 2048, kSpriteTexture);
  ASSERT_NE(s, nullptr);
  const SpriteRecord* r = sprites->FindSprite(1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->surface.get(), s);
  EXPECT_EQ(r->width, 2048);
  EXPECT_EQ(r->height, 2048);
  EXPECT_EQ(r->draw_width, 2048);
  EXPECT_EQ(r->draw_height, 2048);
  EXPECT_EQ(r->kind, kSpriteTexture);
  // A made sprite records a depth of 32 here, whereas one grabbed from the display records 0, as
  // the grab test checks.
  EXPECT_EQ(r->depth, 32);
  // Stays empty until the sprite's pixels are saved, which is how a record tells that it holds a
  // saved copy.
  EXPECT_FALSE(r->saved_pitch.has_value());
  EXPECT_EQ(s->format(), display.format());
  EXPECT_TRUE(s->has_color_key());
  EXPECT_EQ(s->color_key(), 0u);
  EXPECT_TRUE(AllZero(*s));

  // Made again under the same number: a new sprite; made again and failing:
  // the number names nothing any more.
  Surface* again = sprites->MakeSprite(1, 16, 8, kSpriteSystemMemory);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(sprites->FindSprite(1)->kind, kSpriteSystemMemory);
  EXPECT_EQ(again->width(), 16);
  // Kind 3 is refused, yet number 1 is emptied all the same: a failed making does not leave the
  // earlier sprite in place.
  EXPECT_EQ(sprites->MakeSprite(1, 16, 8, 3), nullptr);
  EXPECT_EQ(sprites->FindSprite(1), nullptr);
}

TEST_F(SpriteTest, MakingRefusesWhatCannotBeMade) {
  struct Case {
    int number;
    std::int32_t width, height;
    int kind;
  };
  const Case cases[] = {
      {-1, 8, 8, kSpritePlain},      {1, 8, 8, 2},          {1, 8, 8, 3},
      {1, 8, 8, -1},                 {1, 0, 8, 0},          {1, 8, 0, 0},
      {1, -8, 8, 0},                 {1, 8, -8, 0},         {1, 16385, 8, 0},  // adapter
      {1, 8, 40000, 0},              {1, 65536 + 8, 8, 0},  // would wrap in 16 bits
      {INT_MAX, 8, 8, 0},
  };
  for (const auto& c : cases) {
    // Number 1 is filled before each case, so the cases that use number 1 also prove that the
    // refusal clears the old sprite. For -1 and INT_MAX the lookup just has to find nothing.
    ASSERT_NE(sprites->MakeSprite(1, 4, 4, kSpritePlain), nullptr);
    EXPECT_EQ(sprites->MakeSprite(c.number, c.width, c.height, c.kind), nullptr)
        << c.number << ": " << c.width << "x" << c.height << " kind " << c.kind;
    EXPECT_EQ(sprites->FindSprite(c.number), nullptr);
    // A refused number must not grow the table; with INT_MAX that would mean a huge allocation.
    EXPECT_EQ(sprites->limit(), 50);
  }
  // The record's 16-bit sides are enough on an adapter that allows more.
  RunningClock clock2;
  // With sides up to 1,048,576 allowed by the adapter, the record's own limit is the one being
  // met: 32767 is the largest signed 16-bit value, so 32768 is refused and 32767 passes. No
  // surface is opened, since making a sprite needs only a started display.
  Display big(clock2, DisplayAdapter{true, 1 << 20});
  ASSERT_EQ(big.InitDisplay(), 1);
  EXPECT_EQ(big.sprites().MakeSprite(1, 32768, 1, kSpritePlain), nullptr);
  EXPECT_EQ(big.sprites().SpriteFromDisplay(1, 0, 0, 1, 32768), nullptr);
  ASSERT_NE(big.sprites().MakeSprite(1, 32767, 1, kSpritePlain), nullptr);
  EXPECT_EQ(big.sprites().FindSprite(1)->width, 32767);
}

TEST_F(SpriteTest, TableGrowsKeepingItsSprites) {
  Surface* first = sprites->MakeSprite(0, 4, 4, kSpritePlain);
  // 49 is the last number that fits the initial limit of 50, so the table does not grow yet.
  Surface* last = sprites->MakeSprite(49, 4, 4, kSpritePlain);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(sprites->limit(), 50);
  ASSERT_NE(sprites->MakeSprite(60, 4, 4, kSpritePlain), nullptr);
  // Number 60 takes the limit from 50 to 70 in one go, so number 50 below fits without growing it
  // again.
  EXPECT_EQ(sprites->limit(), 70);
  // Growing must leave the surfaces where they are, because callers hold the plain pointers that
  // making returned.
  EXPECT_EQ(sprites->FindSprite(0)->surface.get(), first);
  EXPECT_EQ(sprites->FindSprite(49)->surface.get(), last);
  ASSERT_NE(sprites->MakeSprite(50, 4, 4, kSpritePlain), nullptr);
  EXPECT_EQ(sprites->limit(), 70);

  // Numbers outside the table come first, with 70 as the first one past the end; 1, 59 and 69 are
  // inside it but empty.
  for (const int n : {-1, INT_MIN, 70, 71, 1000, INT_MAX, 1, 59, 69}) {
    EXPECT_EQ(sprites->FindSprite(n), nullptr) << n;
  }
  sprites->ReleaseSprite(49);
  sprites->ReleaseSprite(49);  // nothing there any more
  sprites->ReleaseSprite(-3);
  EXPECT_EQ(sprites->FindSprite(49), nullptr);
  EXPECT_NE(sprites->FindSprite(60), nullptr);
  sprites->ReleaseAllSprites();
  for (const int n : {0, 50, 60}) EXPECT_EQ(sprites->FindSprite(n), nullptr) << n;
  // Releasing everything empties the slots but does not shrink the table.
  EXPECT_EQ(sprites->limit(), 70);
}

TEST_F(SpriteTest, GrabCopiesTheDisplaySurfaceExactly) {
  for (const PixelFormat format :
       {kDesktopFormat, PixelFormat{16, kFormat565}, PixelFormat{24, kFormat24}}) {
    constexpr std::int32_t n = 64;
    Open(format, n);
    Surface& back = *display.DisplayBackBuffer();
    // Filled through the raw rows rather than by drawing, so the grab has to carry over arbitrary
    // values and not just a plain colour.
    Scribble(back, 5);

    Surface* whole = sprites->SpriteFromDisplay(2, 0, 0, n, n);
    ASSERT_NE(whole, nullptr);
    const SpriteRecord& r = *sprites->FindSprite(2);
    EXPECT_EQ(r.kind, kSpritePlain);
    EXPECT_EQ(r.depth, 0);
    EXPECT_EQ(r.width, n);
    EXPECT_EQ(whole->format(), back.format());
    EXPECT_TRUE(whole->has_color_key());
    EXPECT_EQ(whole->color_key(), 0u);
    for (std::int32_t y = 0; y < n; ++y) {
      for (std::int32_t x = 0; x < n; ++x) {
        ASSERT_EQ(whole->ReadRaw(x, y), back.ReadRaw(x, y)) << format.depth << ": " << x << "," << y;
      }
    }

    Surface* part = sprites->SpriteFromDisplay(3, 8, 4, 16, 8);
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->width(), 16);
    ASSERT_EQ(part->height(), 8);
    for (std::int32_t y = 0; y < 8; ++y) {
      for (std::int32_t x = 0; x < 16; ++x) {
        // The grabbed area starts at (8, 4), so sprite pixel (0, 0) is display pixel (8, 4) and
        // the last one, (15, 7), is (23, 11).
        ASSERT_EQ(part->ReadRaw(x, y), back.ReadRaw(x + 8, y + 4)) << format.depth;
      }
    }
  }
  // With nothing open there is nothing to copy: the sprite stays black.
  display.CloseDisplaySurface();
  // Number 2 still held a grab of the scribbled surface, so a black result also shows that nothing
  // of the old sprite was reused.
  Surface* blank = sprites->SpriteFromDisplay(2, 0, 0, 8, 8);
  ASSERT_NE(blank, nullptr);
  EXPECT_TRUE(AllZero(*blank));
}

TEST_F(SpriteTest, OneSpriteOutputAtATime) {
  Surface* one = sprites->MakeSprite(1, 12, 10, kSpriteTexture);
  ASSERT_NE(sprites->MakeSprite(2, 4, 4, kSpritePlain), nullptr);
  // Asking for an empty or negative number gives null and must not count as taking the output, or
  // the request for sprite 1 below would fail.
  EXPECT_EQ(sprites->SpriteDrawingOutput(7), nullptr);
  EXPECT_EQ(sprites->SpriteDrawingOutput(-1), nullptr);

  const DrawingOutput* out = sprites->SpriteDrawingOutput(1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->kind, kSurfaceOutputKind);
  ASSERT_NE(out->dc, nullptr);
  EXPECT_EQ(&out->dc->surface(), one);
  EXPECT_EQ(out->owner, sprites);
  EXPECT_EQ(out->pixels, one->data());
  EXPECT_EQ(out->pitch, one->pitch());
  EXPECT_EQ(out->width, 12);
  EXPECT_EQ(out->height, 10);
  EXPECT_EQ(out->depth, display.DisplayDepth());
  EXPECT_EQ(out->format, display.pixel_format_code());

  // While sprite 1 has the output, every further request is turned down, even one for sprite 1
  // itself.
  EXPECT_EQ(sprites->SpriteDrawingOutput(2), nullptr);
  EXPECT_EQ(sprites->SpriteDrawingOutput(1), nullptr);
  // This swaps the device context for the locked pixel address, but the output stays taken: sprite
  // 2 is still refused. Acquiring again returns to a context on the same surface, and only
  // ReleaseOutput frees the output for another sprite.
  EXPECT_EQ(out->owner->ReleaseAndLockOutput(), one->data());
  EXPECT_EQ(sprites->SpriteDrawingOutput(2), nullptr);
  DeviceContext* dc = out->owner->AcquireOutput();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(&dc->surface(), one);
  out->owner->ReleaseOutput();

  const DrawingOutput* two = sprites->SpriteDrawingOutput(2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(&two->dc->surface(), sprites->FindSprite(2)->surface.get());
  // Releasing the sprite drawn on gives its output back with it.
  sprites->ReleaseSprite(2);
  // With the drawn-on sprite gone there is no current output, so both calls must return null
  // instead of reaching for its surface.
  EXPECT_EQ(sprites->AcquireOutput(), nullptr);
  EXPECT_EQ(sprites->ReleaseAndLockOutput(), nullptr);
  EXPECT_NE(sprites->SpriteDrawingOutput(1), nullptr);
}

// Writes through the pixel address an output hands out count as changes of
// the sprite once the output is given back (a texture drawn from it must not
// be taken for the old one).
TEST_F(SpriteTest, WritesThroughAnOutputChangeTheSprite) {
  Surface* tex = sprites->MakeSprite(1, 8, 8, kSpriteTexture);
  ASSERT_NE(tex, nullptr);
  const DrawingOutput* out = sprites->SpriteDrawingOutput(1);
  ASSERT_NE(out, nullptr);
  std::uint8_t* pixels = out->owner->ReleaseAndLockOutput();
  // Read after the lock and before the write, so the difference seen later must come from giving
  // the pixels back, not from taking them.
  const std::uint64_t before = tex->version();
  pixels[0] = 0x7F;
  out->owner->AcquireOutput();
  const std::uint64_t after_unlock = tex->version();
  EXPECT_NE(after_unlock, before);
  // The address in the output itself can be written while the context is held; that change is
  // counted when the output is released.
  out->pixels[1] = 0x7F;
  out->owner->ReleaseOutput();
  EXPECT_NE(tex->version(), after_unlock);
}

// The session lock keeps the pixels of every sprite, row padding and all, and
// the unlock puts them back even though the surfaces lost their contents.
TEST_F(SpriteTest, LockAndUnlockKeepPixelsThroughLostSurfaces) {
  for (const PixelFormat format :
       {kDesktopFormat, PixelFormat{16, kFormat565}, PixelFormat{24, kFormat24}}) {
    Open(format);
    // Odd widths force row padding in the narrower formats: 5 pixels of 16 bits take 10 bytes, and
    // rows are aligned to 4.
    Surface* a = sprites->MakeSprite(1, 5, 3, kSpriteTexture);
    // Number 55 lies beyond the first 50 slots, so saving and restoring must also reach the grown
    // part of the table.
    Surface* b = sprites->MakeSprite(55, 7, 2, kSpritePlain);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Scribble(*a, 1);
    Scribble(*b, 2);
    const auto a_bytes = Bytes(*a);
    const auto b_bytes = Bytes(*b);

    sprites->SaveSpritePixels();
    const SpriteRecord& ra = *sprites->FindSprite(1);
    ASSERT_TRUE(ra.saved_pitch.has_value());
    EXPECT_EQ(*ra.saved_pitch, static_cast<std::uint32_t>(a->pitch()));
    EXPECT_EQ(ra.saved_rows.size(), a_bytes.size());
    a->Lose();
    b->Lose();
    // Makes sure that losing the surface really changed its bytes; otherwise the comparison after
    // the restore would prove nothing.
    ASSERT_NE(Bytes(*a), a_bytes);
    sprites->RestoreSpritePixels();

    EXPECT_FALSE(a->lost());
    EXPECT_FALSE(b->lost());
    EXPECT_EQ(Bytes(*a), a_bytes) << format.depth;
    EXPECT_EQ(Bytes(*b), b_bytes) << format.depth;
    // The restore uses up the saved copy, leaving the record ready for a fresh save.
    EXPECT_FALSE(ra.saved_pitch.has_value());
    EXPECT_TRUE(ra.saved_rows.empty());
  }
}

TEST_F(SpriteTest, ASecondLockSavesNothingNew) {
  Surface* a = sprites->MakeSprite(1, 6, 6, kSpritePlain);
  ASSERT_NE(a, nullptr);
  a->SetPixel(2, 2, MakeColorRef(200, 100, 50));
  sprites->SaveSpritePixels();
  // If the second save took a new copy, the restore would bring back this colour instead of the
  // first.
  a->SetPixel(2, 2, MakeColorRef(1, 1, 1));
  sprites->SaveSpritePixels();  // already saved: kept as it was
  a->Lose();
  sprites->RestoreSpritePixels();
  EXPECT_EQ(a->GetPixel(2, 2), MakeColorRef(200, 100, 50));

  // An unlock without a lock only restores lost surfaces.
  a->Lose();
  sprites->RestoreSpritePixels();
  // Only the lost flag is checked, because the saved copy is already used up and the pixels have
  // nothing to come back from.
  EXPECT_FALSE(a->lost());
}

// --- Writing a sprite as a BMP file ------------------------------------------

TEST_F(SpriteTest, WriteSpriteBmpWritesTheWholeSprite) {
  test::TempDir dir;
  ASSERT_NE(sprites->MakeSprite(2, 64, 64, kSpritePlain), nullptr);
  const std::string path = dir.file("out.bmp");
  ASSERT_EQ(WriteSpriteBmp(*sprites, 2, path.c_str()), 1);
  const auto bytes = test::ReadFileBytes(path);
  // 64 pixels of 3 bytes make rows of 192 bytes with no padding; 64 rows are 12,288 bytes, plus 54
  // bytes of headers.
  ASSERT_EQ(bytes.size(), 12342u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(test::Le32(bytes, 2), 12342u);
  EXPECT_EQ(test::Le32(bytes, 18), 64u);
  EXPECT_EQ(test::Le32(bytes, 22), 64u);
  EXPECT_EQ(test::Le16(bytes, 28), 24u);

  const std::string missing = dir.file("missing.bmp");
  // Number 3 is empty, while -1 and 1000 lie outside the table; each must be refused before the
  // file is created.
  EXPECT_EQ(WriteSpriteBmp(*sprites, 3, missing.c_str()), 0);
  EXPECT_EQ(WriteSpriteBmp(*sprites, -1, missing.c_str()), 0);
  EXPECT_EQ(WriteSpriteBmp(*sprites, 1000, missing.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(WriteSpriteBmp(*sprites, 2, nullptr), 0);
  EXPECT_EQ(WriteSpriteBmp(*sprites, 2, ""), 0);
}

struct BmpColourCase {
  PixelFormat desktop;
  ColorRef color;
  std::uint8_t blue, green, red;  // as the file holds them
};

// The pixels are read in the desktop's own layout: every format gives its
// true colours, top row last in the file, rows padded with zeros.
TEST_F(SpriteTest, WriteSpriteBmpReadsTheDesktopFormat) {
  // White in 5-6-5 comes out as 248, 252, 248 because the channels are only shifted up (31 × 8 and
  // 63 × 4), leaving the low bits zero. The 5-5-5 cases reach 255, since there the channels are
  // widened over the full range.
  const BmpColourCase cases[] = {
      {{16, kFormat565}, MakeColorRef(255, 255, 255), 248, 252, 248},
      {{16, kFormat565}, MakeColorRef(255, 0, 0), 0, 0, 248},
      {{15, kFormat555}, MakeColorRef(255, 0, 0), 0, 0, 255},
      {{15, kFormat555}, MakeColorRef(255, 255, 255), 255, 255, 255},
      {{24, kFormat24}, MakeColorRef(1, 2, 3), 3, 2, 1},
      {{24, kFormat24RedLow}, MakeColorRef(255, 0, 0), 0, 0, 255},
      {{32, kFormat32}, MakeColorRef(1, 2, 3), 3, 2, 1},
      {{32, kFormat32RedLow}, MakeColorRef(255, 0, 0), 0, 0, 255},
      {{32, kFormat32RedLow}, MakeColorRef(1, 2, 3), 3, 2, 1},
  };
  test::TempDir dir;
  const std::string path = dir.file("colour.bmp");
  for (const auto& c : cases) {
    Open(c.desktop);
    // 5 wide: stride 16, one pad byte; 2 high: the top row comes last.
    Surface* s = sprites->MakeSprite(2, 5, 2, kSpritePlain);
    ASSERT_NE(s, nullptr);
    s->SetPixel(0, 0, c.color);
    ASSERT_EQ(WriteSpriteBmp(*sprites, 2, path.c_str()), 1);
    const auto bytes = test::ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 54u + 2 * 16);
    // The headers take 54 bytes and the bottom row 16, so the top row starts at byte 70.
    const std::size_t top = 54 + 16;
    EXPECT_EQ(bytes[top], c.blue) << c.desktop.depth << "/" << c.desktop.code;
    EXPECT_EQ(bytes[top + 1], c.green) << c.desktop.depth << "/" << c.desktop.code;
    EXPECT_EQ(bytes[top + 2], c.red) << c.desktop.depth << "/" << c.desktop.code;
    // Everything outside the coloured pixel must be zero: the nine black pixels and the pad bytes
    // at 69 and 85.
    for (std::size_t i = 54; i < bytes.size(); ++i) {
      if (i < top || i > top + 2) {
        EXPECT_EQ(bytes[i], 0) << i;
      }
    }
  }
}

}  // namespace
}  // namespace texcut
