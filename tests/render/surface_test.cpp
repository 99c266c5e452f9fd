#include "render/surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "saving/bmp_writer.h"

namespace texcut {
namespace {

struct FormatCase {
  PixelFormat format;
  ColorRef color;
  std::uint32_t raw;
  ColorRef back;  // what reading the stored value gives
};

// Packing keeps the high bits of narrow channels; unpacking widens them back
// over the full range.
TEST(PixelFormat, PackAndUnpack) {
  const FormatCase cases[] = {
      {{32, kFormat32}, MakeColorRef(255, 0, 0), 0x00FF0000, MakeColorRef(255, 0, 0)},
      {{32, kFormat32RedLow}, MakeColorRef(255, 0, 0), 0x000000FF, MakeColorRef(255, 0, 0)},
      {{24, kFormat24}, MakeColorRef(1, 2, 3), 0x00010203, MakeColorRef(1, 2, 3)},
      {{24, kFormat24RedLow}, MakeColorRef(1, 2, 3), 0x00030201, MakeColorRef(1, 2, 3)},
      {{16, kFormat565}, MakeColorRef(255, 255, 255), 0xFFFF, MakeColorRef(255, 255, 255)},
      {{16, kFormat565}, MakeColorRef(255, 0, 0), 0xF800, MakeColorRef(255, 0, 0)},
      {{16, kFormat565}, MakeColorRef(0, 130, 0), 0x0400, MakeColorRef(0, 130, 0)},
      {{15, kFormat555}, MakeColorRef(255, 0, 0), 0x7C00, MakeColorRef(255, 0, 0)},
      {{15, kFormat555}, MakeColorRef(8, 16, 24), 0x0443, MakeColorRef(8, 16, 24)},
      {{15, kFormat555}, MakeColorRef(100, 0, 0), 0x3000, MakeColorRef(99, 0, 0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.format.Pack(c.color), c.raw) << c.format.depth << "/" << c.format.code;
    EXPECT_EQ(c.format.Unpack(c.raw), c.back) << c.format.depth << "/" << c.format.code;
  }
}

TEST(Surface, StartsBlackWithAlignedRows) {
  for (const PixelFormat f : {PixelFormat{15, kFormat555}, PixelFormat{16, kFormat565},
                              PixelFormat{24, kFormat24}, PixelFormat{32, kFormat32}}) {
    auto s = Surface::Create(5, 3, f);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pitch() % 4, 0);
    EXPECT_GE(s->pitch(), 5 * f.bytes_per_pixel());
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) EXPECT_EQ(s->GetPixel(x, y), 0u);
    }
  }
  EXPECT_EQ(Surface::Create(0, 4, kDesktopFormat), nullptr);
  EXPECT_EQ(Surface::Create(4, -1, kDesktopFormat), nullptr);
}

TEST(Surface, PixelsAreClipped) {
  auto s = Surface::Create(4, 4, kDesktopFormat);
  s->SetPixel(-1, 0, 255);
  s->SetPixel(4, 0, 255);
  s->SetPixel(3, 3, 255);
  EXPECT_EQ(s->GetPixel(3, 3), 255u);
  EXPECT_EQ(s->GetPixel(4, 3), kInvalidColor);
  EXPECT_EQ(s->GetPixel(0, -1), kInvalidColor);
}

TEST(Surface, FillAndCopyClipToBothSurfaces) {
  for (const PixelFormat f : {PixelFormat{16, kFormat565}, PixelFormat{24, kFormat24},
                              PixelFormat{32, kFormat32}}) {
    auto a = Surface::Create(6, 5, f);
    a->FillRaw(Rect{-2, 1, 3, 9}, f.Pack(MakeColorRef(10, 20, 30)));
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 6; ++x) {
        const bool inside = x < 3 && y >= 1;
        EXPECT_EQ(a->ReadRaw(x, y), inside ? f.Pack(MakeColorRef(10, 20, 30)) : 0u) << x << y;
      }
    }
    auto b = Surface::Create(4, 4, f);
    // Source area partly outside the source, target partly outside the target.
    ASSERT_TRUE(b->CopyFrom(*a, Rect{-1, 0, 3, 3}, 2, 1));
    // Source column -1 is clipped away, so source (0..2, 0..2) lands at x 3..
    EXPECT_EQ(b->ReadRaw(3, 2), a->ReadRaw(0, 1));
    EXPECT_EQ(b->ReadRaw(2, 2), 0u);
    EXPECT_EQ(b->ReadRaw(3, 0), 0u);
  }
  auto c = Surface::Create(2, 2, PixelFormat{16, kFormat565});
  auto d = Surface::Create(2, 2, kDesktopFormat);
  EXPECT_FALSE(d->CopyFrom(*c, c->bounds(), 0, 0));
}

// A late fill is seen by every later access, a partial fill lands over it,
// a later one replaces it, and a whole overwrite drops it.
TEST(Surface, LateFillIsSeenByEveryAccessUnlessOverwritten) {
  for (const PixelFormat f : {PixelFormat{16, kFormat565}, PixelFormat{24, kFormat24},
                              PixelFormat{32, kFormat32}}) {
    const std::uint32_t red = f.Pack(MakeColorRef(255, 0, 0));
    const std::uint32_t blue = f.Pack(MakeColorRef(0, 0, 255));
    auto a = Surface::Create(7, 5, f);
    const std::uint64_t before = a->version();
    a->FillLater(blue);
    a->FillLater(red);
    EXPECT_NE(a->version(), before);
    a->FillRaw(Rect{1, 1, 3, 2}, blue);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 7; ++x) {
        EXPECT_EQ(a->ReadRaw(x, y), (x >= 1 && x < 3 && y == 1) ? blue : red) << x << "," << y;
      }
    }
    // Read through a copy and the writer's view too.
    a->FillLater(blue);
    auto b = Surface::Create(7, 5, f);
    ASSERT_TRUE(b->CopyFrom(*a, a->bounds(), 0, 0));
    EXPECT_EQ(b->ReadRaw(6, 4), blue);

    a->FillLater(red);
    std::uint8_t* p = a->OverwriteAll();
    const int bytes = f.bytes_per_pixel();
    for (int y = 0; y < 5; ++y) std::memset(p + y * a->pitch(), 0x11, 7 * bytes);
    const std::uint32_t pattern = bytes == 2 ? 0x1111u : bytes == 3 ? 0x111111u : 0x11111111u;
    EXPECT_EQ(a->ReadRaw(0, 0), pattern);
    EXPECT_EQ(a->ReadRaw(6, 4), pattern);
  }
}

// The first accesses after a late fill may come from two threads at once:
// both see the whole fill.
TEST(Surface, LateFillSettlesOnceForConcurrentReaders) {
  auto a = Surface::Create(512, 512, kDesktopFormat);
  for (int round = 0; round < 20; ++round) {
    const std::uint32_t value = 0x010203u * static_cast<std::uint32_t>(round + 1);
    a->FillLater(value);
    int wrong[2] = {0, 0};
    auto check = [&](int half) {
      for (int y = half * 256; y < (half + 1) * 256; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(std::as_const(*a).row(y));
        for (int x = 0; x < 512; ++x) wrong[half] += row[x] != value;
      }
    };
    std::thread other(check, 1);
    check(0);
    other.join();
    EXPECT_EQ(wrong[0] + wrong[1], 0) << "round " << round;
  }
}

// Every format reaches the BMP writer with the right colours.
TEST(Surface, ViewGivesTheWriterTrueColours) {
  const ColorRef colour = MakeColorRef(200, 100, 48);
  for (const PixelFormat f : {PixelFormat{15, kFormat555}, PixelFormat{16, kFormat565},
                              PixelFormat{24, kFormat24}, PixelFormat{24, kFormat24RedLow},
                              PixelFormat{32, kFormat32}, PixelFormat{32, kFormat32RedLow}}) {
    auto s = Surface::Create(3, 2, f);
    s->SetPixel(1, 0, colour);
    std::vector<std::uint8_t> rows(12 * 2);
    ASSERT_EQ(ReadSpritePixels(s->View(), rows.data()), 1) << f.depth;
    // The channels are multiples of 8 (green of 4), so they survive every
    // format exactly; only 5-5-5, read back through the pixel query, widens
    // its 5-bit channels over the full range.
    const ColorRef expected = f.depth == 15 ? f.Unpack(f.Pack(colour)) : colour;
    // The top row is the file's second row; pixel 1 starts at byte 3.
    const std::uint8_t* p = &rows[12 + 3];
    EXPECT_EQ(p[0], BlueOf(expected)) << f.depth << "/" << f.code;
    EXPECT_EQ(p[1], GreenOf(expected)) << f.depth << "/" << f.code;
    EXPECT_EQ(p[2], RedOf(expected)) << f.depth << "/" << f.code;
  }
}

TEST(Surface, LosingMakesContentsUndefinedUntilRestored) {
  auto s = Surface::Create(2, 2, kDesktopFormat);
  EXPECT_FALSE(s->lost());
  s->Lose();
  EXPECT_TRUE(s->lost());
  EXPECT_NE(s->ReadRaw(0, 0), 0u);
  s->Restore();
  EXPECT_FALSE(s->lost());
}

}  // namespace
}  // namespace texcut
