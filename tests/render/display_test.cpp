/*
 * Checks frame pacing and the display surface with a fake counter that moves a fixed step per
 * reading and a window that records what it is shown, so waits and pixels can be compared with
 * exact numbers. A typical test opens a surface on a window, writes known values to the back
 * buffer, presents, and compares the recorded frame and destination with figures worked out by
 * hand. The pacer reads the same clock object that the test holds, so setting `now` between calls
 * moves its time. Startup has to come before opening, and closing or shutdown before the window
 * goes away.
 */
#include "render/display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/frame_pacer.h"
#include "render/render_device.h"
#include "render/sprites.h"
#include "tests/render/recording_window.h"

namespace texcut {
namespace {

using test::RecordingWindow;

// A counter that moves on by `step` ticks at every reading.
class FakeClock final : public TickClock {
 public:
  // Divides evenly by 60 + 1, so a rate of 60 gives a period of exactly 1000 ticks, which is ten
  // steps of 100.
  std::uint64_t frequency = 61'000;
  std::uint64_t now = 1'000;
  std::uint64_t step = 100;
  bool has_frequency = true;
  bool has_counter = true;
  // Counts successful readings; a failed Now changes neither this nor `now`.
  int readings = 0;

  // The frequency is written even when the result is false, so a caller that ignored the result
  // would go on with a plausible number.
  bool Frequency(std::uint64_t& f) override {
    f = frequency;
    return has_frequency;
  }
  bool Now(std::uint64_t& t) override {
    if (!has_counter) return false;
    ++readings;
    t = now;
    now += step;
    return true;
  }
};

TEST(FramePacer, PeriodIsTicksOverRatePlusOneKeptTo32Bits) {
  FakeClock clock;
  FramePacer pacer(clock);
  pacer.SetRate(60);
  EXPECT_EQ(pacer.rate(), 60);
  EXPECT_EQ(pacer.period(), 1000u);  // 61000 / 61
  EXPECT_EQ(pacer.last(), 0);

  // The quotient by 61 is 2^32 + 5, and its low 32 bits, 5, are what remains as the period.
  clock.frequency = 61 * ((std::uint64_t{1} << 32) + 5);
  pacer.SetRate(60);
  EXPECT_EQ(pacer.period(), 5u);

  // A failed frequency query must leave the rate and the period as they were; taking the 30 alone
  // would leave a rate that does not match its period.
  clock.has_frequency = false;
  pacer.SetRate(30);
  EXPECT_EQ(pacer.rate(), 60);
  EXPECT_EQ(pacer.period(), 5u);
}

// Wait returns how many readings it took and leaves the final one in last(), from which the next
// Wait measures. Exactly one period is not enough: 2000 - 1000 = 1000 keeps waiting, 2100 - 1000 =
// 1100 ends it.
TEST(FramePacer, WaitsMoreThanAPeriodFromTheLastWait) {
  FakeClock clock;
  FramePacer pacer(clock);
  pacer.SetRate(60);  // period 1000, step 100
  // First wait: the measurement starts at the first reading (1000) and ends
  // at the first reading more than 1000 later (2100).
  EXPECT_EQ(pacer.Wait(), 12);
  EXPECT_EQ(pacer.last(), 2100);
  // Half a period later: the rest of it, 2600 .. 3200.
  clock.now = 2600;
  // Measured from 2100, the reading 3100 is exactly one period on and does not end the wait; the
  // seventh reading, 3200, does.
  EXPECT_EQ(pacer.Wait(), 7);
  EXPECT_EQ(pacer.last(), 3200);
  // Late by more than a period: no wait.
  clock.now = 9000;
  EXPECT_EQ(pacer.Wait(), 1);
  // The reading itself becomes the new start, not 2100 plus whole periods, so lateness is not made
  // up by shorter waits afterwards.
  EXPECT_EQ(pacer.last(), 9000);
}

// Readings are kept as signed 32-bit values, so a counter that passes 2^31 seems to jump far back.
// Without the restart the distance would stay negative, and the wait would go on for billions of
// ticks.
TEST(FramePacer, OnlyTheLowHalfOfTheCounterCountsAndASignChangeRestarts) {
  FakeClock clock;
  FramePacer pacer(clock);
  pacer.SetRate(60);
  clock.now = (std::uint64_t{7} << 32) + 1000;  // high half ignored
  EXPECT_EQ(pacer.Wait(), 12);
  EXPECT_EQ(pacer.last(), 2100);

  // Long after: ends at the first reading.
  clock.now = 0x7FFFFF00;
  EXPECT_EQ(pacer.Wait(), 1);
  EXPECT_EQ(pacer.last(), 0x7FFFFF00);
  // Readings 2^31 - 128 and 2^31 - 28 are within the period; 2^31 + 72 is
  // negative in 32 bits, so the measurement restarts there and takes 11
  // more readings.
  clock.now = 0x80000000u - 128;
  EXPECT_EQ(pacer.Wait(), 2 + 1 + 11);
  // The restart reading is INT32_MIN + 72, and eleven steps of 100 are the first to exceed the
  // period of 1000 from there.
  EXPECT_EQ(pacer.last(), INT32_MIN + 72 + 1100);
}

// The first failed reading ends the wait with a count of 0, so a missing counter costs the pacing
// but cannot hang the caller.
TEST(FramePacer, NoCounterNoWait) {
  FakeClock clock;
  FramePacer pacer(clock);
  pacer.SetRate(60);
  clock.has_counter = false;
  EXPECT_EQ(pacer.Wait(), 0);
  EXPECT_EQ(pacer.last(), 0);
}

TEST(SteadyTickClock, CountsNanosecondsForward) {
  SteadyTickClock clock;
  std::uint64_t f = 0, a = 0, b = 0;
  ASSERT_TRUE(clock.Frequency(f));
  EXPECT_EQ(f, 1'000'000'000u);
  ASSERT_TRUE(clock.Now(a));
  ASSERT_TRUE(clock.Now(b));
  // Equality is allowed because two readings close together can return the same value.
  EXPECT_LE(a, b);
}

constexpr PixelFormat k565{16, kFormat565};
// Depth 15 matters here: the clear test also pairs kFormat555 with depth 16, and that packs
// differently.
constexpr PixelFormat k555{15, kFormat555};

// An editor window with a 640 x 480 client area at (100, 50), and a display
// started on it.
class DisplayTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the display goes before the window and the clock it
  // works with.
  FakeClock clock;
  RecordingWindow window{100, 50, 640, 480};
  Display display{clock};

  // Startup is counted, so this one call pairs with the one shutdown in TearDown, which also
  // closes a surface that a test leaves open.
  void SetUp() override { ASSERT_EQ(display.InitDisplay(), 1); }
  void TearDown() override { display.ShutdownDisplay(); }

  // Fills the back buffer with a distinct stored value per pixel.
  void Number(Surface& s) {
    for (std::int32_t y = 0; y < s.height(); ++y) {
      for (std::int32_t x = 0; x < s.width(); ++x) s.WriteRaw(x, y, Code(x, y));
    }
  }
  // Values stay distinct while x is below 4095, and the added 1 keeps pixel (0, 0) from being 0,
  // which an untouched pixel might also hold. Pixel (2, 1) gives 3 + 4096 = 4099.
  static std::uint32_t Code(std::int32_t x, std::int32_t y) {
    return static_cast<std::uint32_t>(x + 1 + y * 4096);
  }
};

TEST_F(DisplayTest, ProgramArgumentsStretchOverTheClientArea) {
  ASSERT_EQ(display.OpenDisplaySurface(&window, 0, 0, 256, 256, 1, 0, 0), 1);
  EXPECT_TRUE(display.is_open());
  EXPECT_EQ(display.DisplayDepth(), 32);
  EXPECT_EQ(display.pixel_format_code(), kFormat32);
  const StretchMargins m = display.margins();
  EXPECT_EQ(m.left, RecordingWindow::kBorder);
  EXPECT_EQ(m.top, RecordingWindow::kTitle);
  EXPECT_EQ(m.right, RecordingWindow::kBorder);
  EXPECT_EQ(m.bottom, RecordingWindow::kBorder);

  Surface* back = display.DisplayBackBuffer();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->width(), 256);
  EXPECT_EQ(back->format(), kDesktopFormat);
  EXPECT_EQ(display.current_target(), back);
  EXPECT_EQ(display.SourceRect(), (Rect{0, 0, 256, 256}));
  EXPECT_EQ(display.DestinationRect(), window.ClientRect());

  Number(*back);
  display.PresentDisplaySurface();
  ASSERT_EQ(window.presents().size(), 1u);
  const auto& p = window.last_present();
  EXPECT_EQ(p.destination, window.ClientRect());
  ASSERT_EQ(p.frame->width(), 640);
  ASSERT_EQ(p.frame->height(), 480);
  // 2.5 across, 1.875 down: frame pixel (x, y) shows the back buffer pixel
  // under its centre.
  for (const auto& [x, y] : {std::pair{0, 0}, {1, 1}, {2, 2}, {639, 479}, {5, 15}, {320, 240}}) {
    // For (5, 15) this gives 5.5 / 2.5 = 2.2 and 15.5 / 1.875 = 8.27, so source pixel (2, 8). At x
    // = 2 the centre falls exactly on a boundary, 2.5 / 2.5 = 1, and belongs to the pixel on its
    // right.
    const int sx = static_cast<int>((x + 0.5) / 2.5);
    const int sy = static_cast<int>((y + 0.5) / 1.875);
    EXPECT_EQ(p.frame->ReadRaw(x, y), Code(sx, sy)) << x << "," << y;
  }
}

struct PlacementCase {
  std::int32_t x, y, right_offset, bottom_offset;
  int auto_stretch;
  Rect expected;  // relative to the client area's top left
};

TEST_F(DisplayTest, DestinationFollowsArgumentsAndTheMovingWindow) {
  const PlacementCase cases[] = {
      {0, 0, 0, 0, 1, {0, 0, 640, 480}},
      {3, 7, 5, 9, 1, {3, 7, 635, 471}},   // client area inset by the offsets
      {0, 0, 0, 0, 0, {0, 0, 64, 32}},     // own size at the top left
      {3, 7, 5, 9, 0, {3, 7, 67, 39}},     // moved by (x, y); offsets unused
  };
  for (const auto& c : cases) {
    RecordingWindow w(100, 50, 640, 480);
    ASSERT_EQ(display.OpenDisplaySurface(&w, c.x, c.y, 64, 32, c.auto_stretch, c.right_offset,
                                         c.bottom_offset),
              1);
    display.PresentDisplaySurface();
    // Destinations are in screen coordinates and follow the window: its client origin goes from
    // (100, 50) to (130, 40), and both the next present and the repaint must use the new one.
    w.MoveBy(30, -10);
    display.PresentDisplaySurface();
    w.Paint();
    ASSERT_EQ(w.presents().size(), 3u);
    EXPECT_EQ(w.presents()[0].destination, c.expected.Offset(100, 50)) << c.x << " " << c.auto_stretch;
    EXPECT_EQ(w.presents()[1].destination, c.expected.Offset(130, 40)) << c.x << " " << c.auto_stretch;
    EXPECT_EQ(w.presents()[2].destination, c.expected.Offset(130, 40)) << c.x << " " << c.auto_stretch;
    // The frame is kept from one present to the next.
    EXPECT_EQ(w.presents()[1].source, w.presents()[0].source);
    // The window belongs to this pass of the loop, so the surface has to be closed while it still
    // exists; closing invalidates the window.
    display.CloseDisplaySurface();
  }
}

// With stretching off the frame takes the back buffer's size, although the client area is 640 x
// 480, so frame and source pixels match one to one.
TEST_F(DisplayTest, OwnSizeShowsTheBackBufferUnchanged) {
  ASSERT_EQ(display.OpenDisplaySurface(&window, 0, 0, 64, 32, 0, 0, 0), 1);
  Number(*display.DisplayBackBuffer());
  display.PresentDisplaySurface();
  const Surface& frame = *window.last_present().frame;
  ASSERT_EQ(frame.width(), 64);
  ASSERT_EQ(frame.height(), 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) ASSERT_EQ(frame.ReadRaw(x, y), Code(x, y)) << x << "," << y;
  }
}

struct StretchCase {
  std::int32_t source_w, source_h, frame_w, frame_h;
  // Frame column i shows source column floor((i + 0.5) * source_w / frame_w). For 5 columns shown
  // in 7, i = 2 gives 2.5 * 5 / 7 = 1.79, so column 1, and i = 3 gives 2.5, so column 2.
  std::vector<int> columns;  // source column shown in each frame column
  std::vector<int> rows;
};

// Nearest neighbour both ways, in every pixel size.
TEST_F(DisplayTest, PresentSamplesTheSourcePixelUnderEachFrameCentre) {
  const StretchCase cases[] = {
      {2, 2, 4, 6, {0, 0, 1, 1}, {0, 0, 0, 1, 1, 1}},
      {4, 4, 2, 2, {1, 3}, {1, 3}},
      {3, 5, 2, 3, {0, 2}, {0, 2, 4}},
      {5, 1, 7, 2, {0, 1, 1, 2, 3, 3, 4}, {0, 0}},
  };
  for (const PixelFormat format : {kDesktopFormat, k565, PixelFormat{24, kFormat24}}) {
    for (const auto& c : cases) {
      // The client area is exactly the frame size, so stretching without offsets yields a frame of
      // frame_w x frame_h.
      RecordingWindow w(0, 0, c.frame_w, c.frame_h, format);
      ASSERT_EQ(display.OpenDisplaySurface(&w, 0, 0, c.source_w, c.source_h, 1, 0, 0), 1);
      Surface& back = *display.DisplayBackBuffer();
      for (std::int32_t y = 0; y < back.height(); ++y) {
        // Sources are at most 5 x 5, so the values are distinct and no larger than 1 + 4 + 64 =
        // 69, which fits every pixel size tried here.
        for (std::int32_t x = 0; x < back.width(); ++x) back.WriteRaw(x, y, 1 + x + 16 * y);
      }
      display.PresentDisplaySurface();
      const Surface& frame = *w.last_present().frame;
      ASSERT_EQ(frame.width(), c.frame_w);
      ASSERT_EQ(frame.height(), c.frame_h);
      for (int j = 0; j < c.frame_h; ++j) {
        for (int i = 0; i < c.frame_w; ++i) {
          EXPECT_EQ(frame.ReadRaw(i, j), static_cast<std::uint32_t>(1 + c.columns[i] + 16 * c.rows[j]))
              << format.depth << ": " << c.source_w << "x" << c.source_h << " at " << i << "," << j;
        }
      }
      display.CloseDisplaySurface();
    }
  }
}

// Frames that gather many pixels share their rows between the cores; every
// row must still come out right, as it must when enlarged rows repeat.
TEST_F(DisplayTest, LargeFramesAreStretchedWhole) {
  struct Case {
    std::int32_t n, width, height;
  };
  // The cases enlarge both ways, shrink both ways, and enlarge across while shrinking down (1024
  // to 1280 and to 832).
  for (const Case c : {Case{64, 640, 480}, Case{1024, 640, 480}, Case{1024, 1280, 832}}) {
    RecordingWindow w(0, 0, c.width, c.height);
    ASSERT_EQ(display.OpenDisplaySurface(&w, 0, 0, c.n, c.n, 1, 0, 0), 1);
    Number(*display.DisplayBackBuffer());
    display.PresentDisplaySurface();
    const Surface& frame = *w.last_present().frame;
    ASSERT_EQ(frame.width(), c.width);
    ASSERT_EQ(frame.height(), c.height);
    for (int y = 0; y < c.height; ++y) {
      const int sy = static_cast<int>(std::floor((y + 0.5) * c.n / c.height));
      for (int x = 0; x < c.width; ++x) {
        const int sx = static_cast<int>(std::floor((x + 0.5) * c.n / c.width));
        // ASSERT stops at the first wrong pixel; with EXPECT a single fault could print hundreds
        // of thousands of messages.
        ASSERT_EQ(frame.ReadRaw(x, y), Code(sx, sy)) << c.n << ": " << x << "," << y;
      }
    }
    display.CloseDisplaySurface();
  }
}

struct ClearCase {
  PixelFormat format;
  PixelFormatCode code;
  int r, g, b;
  std::uint32_t stored;  // the pixel's stored value afterwards
};

// Each part is shifted down to its width, then up to its place, and the parts are added. For (10,
// 20, 30) in 5-6-5 that is 1 << 11, 5 << 5 and 3, together 0x08A3. Out-of-range input spills over:
// 300 >> 3 = 37 needs more than blue's five bits and runs into green, and -8 >> 3 = -1 fills every
// bit from red's lowest upwards, leaving 0xFC00 in 16 bits.
TEST_F(DisplayTest, ClearFillsThePackedColourAtEveryDepth) {
  const ClearCase cases[] = {
      {k555, kFormat555, 255, 0, 0, 0x7C00},
      {k565, kFormat565, 255, 0, 0, 0xF800},
      {{16, kFormat555}, kFormat555, 255, 0, 0, 0xF800},  // depth 16: 5-6-5 whatever the code
      {{24, kFormat24RedLow}, kFormat24RedLow, 255, 0, 0, 0x0000FF},
      {{24, kFormat24}, kFormat24, 255, 0, 0, 0xFF0000},
      {{32, kFormat32RedLow}, kFormat32RedLow, 255, 0, 0, 0x000000FF},
      {{32, kFormat32}, kFormat32, 255, 0, 0, 0x00FF0000},
      {{8, kFormatOther}, kFormatOther, 255, 255, 255, 0},
      {k565, kFormat565, 10, 20, 30, 0x08A3},
      {{32, kFormat32}, kFormat32, 1, 2, 3, 0x00010203},
      {{32, kFormat32RedLow}, kFormat32RedLow, 1, 2, 3, 0x00030201},
      // Parts are added, not masked, and inputs are not clamped.
      {{32, kFormat32}, kFormat32, 256, 0, 0, 0x01000000},
      {{32, kFormat32}, kFormat32, 0, 256, 0, 0x00010000},
      {k565, kFormat565, 0, 0, 300, 37},
      {k555, kFormat555, -8, 0, 0, 0xFC00},
  };
  for (const auto& c : cases) {
    RecordingWindow w(0, 0, 640, 480, c.format);
    ASSERT_EQ(display.OpenDisplaySurface(&w, 0, 0, 5, 3, 1, 0, 0), 1);
    EXPECT_EQ(display.DisplayDepth(), c.format.depth);
    EXPECT_EQ(display.pixel_format_code(), c.code);
    Surface& back = *display.DisplayBackBuffer();
    // Clearing to black first gives a known start, so a coloured clear that did nothing would show
    // up as 0 in the cases that expect another value.
    display.ClearDisplaySurface(0, 0, 0);
    display.ClearDisplaySurface(c.r, c.g, c.b);
    for (std::int32_t y = 0; y < 3; ++y) {
      for (std::int32_t x = 0; x < 5; ++x) {
        EXPECT_EQ(back.ReadRaw(x, y), c.stored)
            << c.format.depth << "/" << c.code << " (" << c.r << "," << c.g << "," << c.b << ")";
      }
    }
    display.ClearDisplaySurface(0, 0, 0);
    // (4, 2) is the far corner of the 5 x 3 buffer, so the clear has to reach the end of the last
    // row.
    EXPECT_EQ(back.ReadRaw(4, 2), 0u);
    display.CloseDisplaySurface();
  }
}

// The output is either free or held, and while held it can be out as a context or locked as a
// pixel address. Asking for it while it is held in either form yields null, so callers must
// release it before the next request.
TEST_F(DisplayTest, OneScreenOutputAtATime) {
  ASSERT_EQ(display.OpenDisplaySurface(&window, 0, 0, 64, 48, 1, 0, 0), 1);
  Surface* back = display.DisplayBackBuffer();
  const DrawingOutput* out = display.DisplaySurfaceOutput();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->kind, kSurfaceOutputKind);
  ASSERT_NE(out->dc, nullptr);
  EXPECT_EQ(&out->dc->surface(), back);
  EXPECT_EQ(out->owner, &display);
  EXPECT_EQ(out->pixels, back->data());
  EXPECT_EQ(out->pitch, back->pitch());
  EXPECT_EQ(out->width, 64);
  EXPECT_EQ(out->height, 48);
  EXPECT_EQ(out->depth, 32);
  EXPECT_EQ(out->format, kFormat32);
  EXPECT_EQ(display.DisplaySurfaceOutput(), nullptr);

  // Locked instead of handed out: still held.
  EXPECT_EQ(out->owner->ReleaseAndLockOutput(), back->data());
  EXPECT_EQ(display.DisplaySurfaceOutput(), nullptr);
  // Acquiring turns a locked output back into a context on the same surface without releasing it
  // in between.
  DeviceContext* dc = out->owner->AcquireOutput();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(&dc->surface(), back);
  EXPECT_EQ(display.DisplaySurfaceOutput(), nullptr);

  out->owner->ReleaseOutput();
  EXPECT_EQ(display.AcquireOutput(), nullptr);  // nothing held: no context
  ASSERT_NE(display.DisplaySurfaceOutput(), nullptr);

  // A present gives a held output back.
  display.PresentDisplaySurface();
  // The request succeeds only because the present released the output; the result stays held,
  // which sets up the locked case that follows.
  EXPECT_NE(display.DisplaySurfaceOutput(), nullptr);
  display.ReleaseAndLockOutput();
  display.PresentDisplaySurface();
  EXPECT_NE(display.DisplaySurfaceOutput(), nullptr);
  // Closing gives it back too, and there is nothing to hand out afterwards.
  display.CloseDisplaySurface();
  EXPECT_EQ(display.DisplaySurfaceOutput(), nullptr);
}

// A clear while the output's pixel address is out is done at once: what is
// written through that address afterwards stays.
TEST_F(DisplayTest, ClearWithTheOutputOutKeepsLaterWrites) {
  ASSERT_EQ(display.OpenDisplaySurface(&window, 0, 0, 64, 48, 1, 0, 0), 1);
  const DrawingOutput* out = display.DisplaySurfaceOutput();
  ASSERT_NE(out, nullptr);
  display.ClearDisplaySurface(255, 0, 0);
  // The default window is 32 bits deep, so one stored pixel is one 32-bit word, and index 0 is
  // pixel (0, 0).
  reinterpret_cast<std::uint32_t*>(out->pixels)[0] = 0x00123456;
  out->owner->ReleaseOutput();
  const Surface* back = display.DisplayBackBuffer();
  EXPECT_EQ(back->ReadRaw(0, 0), 0x00123456u);
  // The neighbour shows that the clear did happen: 255 red is stored as 0x00FF0000.
  EXPECT_EQ(back->ReadRaw(1, 0), 0x00FF0000u);
  // With nothing out, the clear shows in the next present.
  display.ClearDisplaySurface(0, 0, 255);
  display.PresentDisplaySurface();
  EXPECT_EQ(window.last_present().frame->ReadRaw(0, 0), 0x000000FFu);
}

TEST_F(DisplayTest, PresentsArePacedButPaintsAreNot) {
  ASSERT_EQ(display.OpenDisplaySurface(&window, 0, 0, 64, 64, 1, 0, 0), 1);
  EXPECT_EQ(display.pacer().rate(), 60);
  EXPECT_EQ(display.pacer().period(), 1000u);
  // The first present waits a whole period: 12 readings of 100 ticks.
  clock.readings = 0;
  display.PresentDisplaySurface();
  EXPECT_EQ(clock.readings, 12);
  // A present more than a period later does not wait.
  clock.now += 5000;
  clock.readings = 0;
  display.PresentDisplaySurface();
  EXPECT_EQ(clock.readings, 1);
  // Repaints show the last frame again without waiting.
  window.Paint();
  EXPECT_EQ(clock.readings, 1);
  EXPECT_EQ(window.presents().size(), 3u);

  // The rate is set by the first opening only.
  display.pacer().SetRate(30);
  display.CloseDisplaySurface();
  ASSERT_EQ(display.OpenDisplaySurface(&window, 0, 0, 64, 64, 1, 0, 0), 1);
  EXPECT_EQ(display.pacer().rate(), 30);
}

TEST_F(DisplayTest, CloseGivesEverythingBackAndPaintThenReachesNothing) {
  ASSERT_EQ(display.OpenDisplaySurface(&window, 0, 0, 64, 64, 1, 0, 0), 1);
  Surface* back = display.DisplayBackBuffer();
  // The display takes ownership of the device, which is built on the back buffer, so closing has
  // to drop both.
  display.set_device(std::make_unique<RenderDevice>(*back));
  ASSERT_NE(display.sprites().MakeSprite(3, 8, 8, kSpriteTexture), nullptr);
  display.PresentDisplaySurface();

  display.CloseDisplaySurface();
  EXPECT_FALSE(display.is_open());
  EXPECT_EQ(display.device(), nullptr);
  EXPECT_EQ(display.sprites().FindSprite(3), nullptr);
  EXPECT_EQ(display.DisplayBackBuffer(), nullptr);
  EXPECT_EQ(display.current_target(), nullptr);
  EXPECT_EQ(window.invalidations(), 1);
  EXPECT_EQ(window.attached(), &display);  // the routing stays

  // The window still routes its paints to the display after closing, so paint and clear must cope
  // with having no surface. The present count stays at the one made before closing.
  window.Paint();
  display.ClearDisplaySurface(255, 255, 255);
  EXPECT_EQ(window.presents().size(), 1u);
  // Closing a second time does nothing: the window is not invalidated again.
  display.CloseDisplaySurface();
  EXPECT_EQ(window.invalidations(), 1);
}

TEST_F(DisplayTest, WindowIsAttachedOnceForManyOpenings) {
  ASSERT_EQ(display.OpenDisplaySurface(&window, 0, 0, 64, 64, 1, 0, 0), 1);
  display.CloseDisplaySurface();
  ASSERT_EQ(display.OpenDisplaySurface(&window, 0, 0, 128, 128, 1, 0, 0), 1);
  // Opening over an open surface replaces it.
  ASSERT_EQ(display.OpenDisplaySurface(&window, 0, 0, 32, 32, 1, 0, 0), 1);
  EXPECT_EQ(display.DisplayBackBuffer()->width(), 32);
  // Three openings on the same window, one of them over an open surface, must add up to a single
  // attachment.
  EXPECT_EQ(window.attachments(), 1);
  EXPECT_EQ(window.attached(), &display);
}

TEST_F(DisplayTest, FailedOpeningsGiveEverythingBack) {
  EXPECT_EQ(display.OpenDisplaySurface(nullptr, 0, 0, 64, 64, 1, 0, 0), 0);
  EXPECT_FALSE(display.is_open());

  // Wider or taller than the adapter can make.
  FakeClock clock2;
  // The second adapter value is the largest side it can make, so 128 is accepted and 129 is
  // refused.
  Display small(clock2, DisplayAdapter{true, 128});
  ASSERT_EQ(small.InitDisplay(), 1);
  // Each pair has one bad side: too wide, one too tall, zero, or negative. The good side shows
  // that width and height are checked separately.
  for (const auto& [w, h] : {std::pair{256, 64}, {64, 129}, {0, 64}, {64, -1}}) {
    RecordingWindow win(0, 0, 640, 480);
    EXPECT_EQ(small.OpenDisplaySurface(&win, 0, 0, w, h, 1, 0, 0), 0) << w << "x" << h;
    EXPECT_FALSE(small.is_open());
    EXPECT_EQ(small.DisplayBackBuffer(), nullptr);
    EXPECT_EQ(small.current_target(), nullptr);
    EXPECT_EQ(small.DestinationRect(), Rect{});  // the window is forgotten
    // A failed opening does not leave the window attached, unlike a normal close, which keeps the
    // routing.
    EXPECT_EQ(win.attached(), nullptr);
    EXPECT_EQ(win.invalidations(), 1);
    small.PresentDisplaySurface();
    EXPECT_TRUE(win.presents().empty());
  }
  RecordingWindow win(0, 0, 640, 480);
  EXPECT_EQ(small.OpenDisplaySurface(&win, 0, 0, 128, 128, 1, 0, 0), 1);
  // `win` was declared after `small` and is destroyed first, so the display is shut down by hand
  // while the window still exists.
  small.ShutdownDisplay();
}

TEST(Display, NoAdapterNoOpening) {
  FakeClock clock;
  RecordingWindow window(0, 0, 640, 480);
  {
    Display display(clock, DisplayAdapter{false, 16384});
    // A failed start still leaves the object usable: opening and sprite making report failure by 0
    // and null, and shutdown may still be called.
    EXPECT_EQ(display.InitDisplay(), 0);
    EXPECT_FALSE(display.adapter_ready());
    EXPECT_EQ(display.OpenDisplaySurface(&window, 0, 0, 64, 64, 1, 0, 0), 0);
    EXPECT_EQ(display.sprites().MakeSprite(1, 8, 8, kSpritePlain), nullptr);
    display.ShutdownDisplay();
  }
  {
    Display display(clock);  // never started
    EXPECT_EQ(display.OpenDisplaySurface(&window, 0, 0, 64, 64, 1, 0, 0), 0);
  }
  EXPECT_EQ(window.attached(), nullptr);
}

// Starts are counted. Two InitDisplay calls need two shutdowns before the adapter goes, although
// the first shutdown already closes the open surface.
TEST(Display, AdapterLastsUntilTheLastShutdown) {
  FakeClock clock;
  RecordingWindow window(0, 0, 640, 480);
  Display display(clock);
  ASSERT_EQ(display.InitDisplay(), 1);
  SpriteTable* table = &display.sprites();
  ASSERT_EQ(display.InitDisplay(), 1);
  // Pointers to the sprite table stay good across a repeated start, as the second call does not
  // build a new one.
  EXPECT_EQ(&display.sprites(), table);  // made once
  ASSERT_EQ(display.OpenDisplaySurface(&window, 0, 0, 64, 64, 1, 0, 0), 1);
  display.ShutdownDisplay();
  EXPECT_FALSE(display.is_open());
  EXPECT_TRUE(display.adapter_ready());
  display.ShutdownDisplay();
  EXPECT_FALSE(display.adapter_ready());
  EXPECT_EQ(display.OpenDisplaySurface(&window, 0, 0, 64, 64, 1, 0, 0), 0);
}

// Locking saves the sprite's pixels, and unlocking restores the lost surfaces and writes the
// pixels back. The order matters: the save has to happen before the surfaces are lost, since their
// contents cannot be counted on afterwards.
TEST_F(DisplayTest, SessionLockKeepsSpritesAndUnlockRestoresSurfaces) {
  ASSERT_EQ(display.OpenDisplaySurface(&window, 0, 0, 64, 64, 1, 0, 0), 1);
  Surface* sprite = display.sprites().MakeSprite(1, 8, 8, kSpritePlain);
  ASSERT_NE(sprite, nullptr);
  sprite->SetPixel(3, 4, MakeColorRef(10, 20, 30));

  // Sent before the lock code, so a handler that saved on whatever code it received would be
  // caught.
  window.SessionChange(99);  // other codes do nothing
  EXPECT_FALSE(display.sprites().FindSprite(1)->saved_pitch.has_value());
  window.SessionChange(kSessionLock);
  EXPECT_TRUE(display.sprites().FindSprite(1)->saved_pitch.has_value());
  sprite->Lose();
  display.DisplayBackBuffer()->Lose();
  window.SessionChange(kSessionUnlock);
  EXPECT_FALSE(sprite->lost());
  EXPECT_FALSE(display.DisplayBackBuffer()->lost());
  EXPECT_EQ(sprite->GetPixel(3, 4), MakeColorRef(10, 20, 30));
  // An untouched pixel must still be 0, so the saved pixels went back to their own places and not
  // just somewhere in the sprite.
  EXPECT_EQ(sprite->GetPixel(0, 0), 0u);
}

}  // namespace
}  // namespace texcut
