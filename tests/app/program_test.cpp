#include "app/program.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <string>
#include <vector>

#include "app/scripted_window_system.h"
#include "saving/bmp_writer.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

using Script = ScriptedWindowSystem::Script;
using test::TempDir;

constexpr std::uint32_t kGrey = 0x808080;

// A picture of one grey, so the editor's dots and lines stand out.
std::string WriteGreyPicture(const TempDir& dir) {
  constexpr std::int32_t kSide = 32;
  std::vector<std::uint32_t> pixels(kSide * kSide, kGrey);
  const std::string path = dir.file("grey.bmp");
  const SurfaceView view{reinterpret_cast<const std::uint8_t*>(pixels.data()), kSide, kSide,
                         kSide * 4, 32, {}};
  EXPECT_EQ(WriteSurfaceBmp(view, path.c_str()), 1);
  return path;
}

// A run on the grey picture that saves to out.bmp in `dir`.
Script GreyRun(const TempDir& dir) {
  Script script;
  script.open_answer = WriteGreyPicture(dir);
  script.save_answer = dir.file("out.bmp");
  return script;
}

// The smallest client coordinate that lands on surface coordinate `s`
// (exact for N <= 640, where every surface pixel is reachable).
std::int32_t ClientFor(std::int32_t s, std::int32_t n, std::int32_t client) {
  return (s * client + n - 1) / n;
}

using Step = ScriptedWindowSystem::PointerStep;

// Press at `from`, move with the button held to `to`, release there; in
// surface coordinates of an N x N surface, starting at `at_ms`.
void Drag(Script& script, std::int64_t at_ms, Point from, Point to, std::int32_t n) {
  const std::int32_t fx = ClientFor(from.x, n, 640), fy = ClientFor(from.y, n, 480);
  const std::int32_t tx = ClientFor(to.x, n, 640), ty = ClientFor(to.y, n, 480);
  script.pointer.push_back({at_ms, fx, fy, true});
  script.pointer.push_back({at_ms + 60, tx, ty, true});
  script.pointer.push_back({at_ms + 120, tx, ty, false});
}

struct ProgramRun {
  ScriptedWindowSystem windows;
  ProgramState state;
  int exit_code = -1;
  explicit ProgramRun(Script script) : windows(std::move(script)) {
    Program program(windows);
    exit_code = program.Run();
    state = program.state();
  }
};

TEST(ProgramFlow, CancelledOpenDialogStillShowsTheSizeDialogAndTheEditor) {
  Script script;
  script.events = {ScriptedWindowSystem::Ok()};
  ProgramRun run(script);
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.windows.requests().size(), 1u);
  const auto& open = run.windows.requests()[0];
  EXPECT_EQ(open.title, "load Image");
  EXPECT_EQ(open.default_file, "noname.bmp");
  EXPECT_EQ(open.pattern, "Images|*.jpg;*.jpeg;*.png;*.bmp;*.tiff;*.tga");
  EXPECT_EQ(open.pattern_index, 0);
  EXPECT_EQ(open.mode, FileRequest::kOpen);

  ASSERT_EQ(run.windows.windows().size(), 2u);
  const auto& dialog = run.windows.windows()[0];
  EXPECT_EQ(dialog.title, "Select size of texture");
  EXPECT_EQ(dialog.width, 250);
  EXPECT_EQ(dialog.height, 50);
  EXPECT_EQ(dialog.flags, 0xCA0001u);
  EXPECT_EQ(dialog.list_entries,
            (std::vector<std::string>{"64x64", "128x128", "256x256", "512x512", "1024x1024",
                                      "2048x2048", "4096x4096"}));
  EXPECT_EQ(dialog.buttons, std::vector<std::string>{"&Ok"});
  const auto& editor = run.windows.windows()[1];
  EXPECT_EQ(editor.title, "Select");
  EXPECT_EQ(editor.width, 640);
  EXPECT_EQ(editor.height, 480);
  EXPECT_EQ(editor.flags, 0xCA0001u);
  EXPECT_FALSE(dialog.open);
  EXPECT_FALSE(editor.open) << "every window is closed at the end";

  EXPECT_EQ(run.windows.messages(),
            (std::vector<ScriptedWindowSystem::Message>{{"ERROR", "Can't load image."}}));
  EXPECT_EQ(run.windows.presents(), 0);
}

TEST(ProgramFlow, ClosedSizeDialogEndsWithoutAMessage) {
  Script script;
  script.open_answer = "/no/such/picture.png";
  script.events = {ScriptedWindowSystem::Choose(4), ScriptedWindowSystem::Close(0)};
  ProgramRun run(script);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.windows.messages().empty());
  EXPECT_EQ(run.windows.windows().size(), 1u) << "no editor window";
  EXPECT_EQ(run.windows.requests().size(), 1u) << "no save dialog";
  EXPECT_EQ(run.state.texture_size, 0);
}

TEST(ProgramFlow, EditorThatCannotOpenItsSurfaceSaysSo) {
  TempDir dir;
  Script script;
  script.open_answer = WriteGreyPicture(dir);
  script.events = {ScriptedWindowSystem::Ok()};
  script.failing_windows = {1};
  ProgramRun run(script);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.windows.messages(),
            (std::vector<ScriptedWindowSystem::Message>{
                {"ERROR", "Can't create BackBuffer.(Use a smaller size)"}}));
  EXPECT_EQ(run.windows.requests().size(), 1u);
}

struct SizeCase {
  const char* name;
  std::vector<ScriptedWindowSystem::Event> events;
  std::int32_t expected;
};

class SizeDialog : public ::testing::TestWithParam<SizeCase> {};

// Only Ok ends the dialog; the list entry selected then gives N, and the
// saved texture is N x N.
TEST_P(SizeDialog, OkTakesTheSelectedEntry) {
  TempDir dir;
  Script script = GreyRun(dir);
  script.events = GetParam().events;
  script.events.push_back(ScriptedWindowSystem::Close(0));  // the editor's first frame
  ProgramRun run(script);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(run.windows.timed_out());
  EXPECT_EQ(run.state.texture_size, GetParam().expected);
  EXPECT_TRUE(run.windows.messages().empty());
  const auto file = test::ReadFileBytes(script.save_answer);
  ASSERT_GE(file.size(), 54u);
  EXPECT_EQ(test::Le32(file, 18), static_cast<std::uint32_t>(GetParam().expected));
  EXPECT_EQ(test::Le32(file, 22), static_cast<std::uint32_t>(GetParam().expected));
}

using Ev = ScriptedWindowSystem;
INSTANTIATE_TEST_SUITE_P(
    Entries, SizeDialog,
    ::testing::Values(SizeCase{"Untouched", {Ev::Ok()}, 256},
                      SizeCase{"First", {Ev::Choose(0), Ev::Ok()}, 64},
                      SizeCase{"Last", {Ev::Choose(6), Ev::Ok()}, 4096},
                      SizeCase{"ChangedTwice",
                               {Ev::Choose(5), {0, Ev::Event::kOther, 0, {}}, Ev::Choose(1), Ev::Ok()},
                               128}),
    [](const auto& info) { return std::string(info.param.name); });

struct DragCase {
  const char* name;
  std::int32_t n;
  std::vector<std::pair<Point, Point>> drags;  // press, release (surface pixels)
  CornerSet expected;
};

class CornerDrag : public ::testing::TestWithParam<DragCase> {};

// Full runs: each drag is played in its own 400 ms slot, the editor is
// closed after the last one, and the corners the program extracted with are
// compared.
TEST_P(CornerDrag, MovesTheCornerWithinReach) {
  const DragCase& c = GetParam();
  TempDir dir;
  Script script = GreyRun(dir);
  const int entry = std::countr_zero(static_cast<unsigned>(c.n)) - 6;
  script.events = {Ev::Choose(entry), Ev::Ok()};
  std::int64_t t = 100;
  for (const auto& [from, to] : c.drags) {
    Drag(script, t, from, to, c.n);
    t += 400;
  }
  script.events.push_back(Ev::Close(t));
  ProgramRun run(script);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(run.windows.timed_out());
  ASSERT_EQ(run.state.texture_size, c.n);
  ASSERT_TRUE(run.state.corners.has_value());
  EXPECT_EQ(*run.state.corners, c.expected)
      << "P1 " << run.state.corners->p1.x << "," << run.state.corners->p1.y << " P2 "
      << run.state.corners->p2.x << "," << run.state.corners->p2.y << " P3 "
      << run.state.corners->p3.x << "," << run.state.corners->p3.y << " P4 "
      << run.state.corners->p4.x << "," << run.state.corners->p4.y;
}

constexpr CornerSet k256 = InitialCornerSet(256);  // (64,64) (192,64) (192,192) (64,192)
constexpr CornerSet k64 = InitialCornerSet(64);    // (16,16) (48,16) (48,48) (16,48)

CornerSet With(CornerSet c, int corner, Point p) {
  Point* points[] = {&c.p1, &c.p2, &c.p3, &c.p4};
  *points[corner - 1] = p;
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    HitTestBorders, CornerDrag,
    ::testing::Values(
        DragCase{"N256Offset2x1Taken", 256, {{{66, 65}, {100, 90}}}, With(k256, 1, {100, 90})},
        DragCase{"N256Offset2x2Missed", 256, {{{66, 66}, {100, 90}}}, k256},
        DragCase{"N256BelowP3Taken", 256, {{{191, 194}, {200, 210}}}, With(k256, 3, {200, 210})},
        DragCase{"N64OwnPixelTaken", 64, {{{16, 16}, {30, 40}}}, With(k64, 1, {30, 40})},
        DragCase{"N64NextPixelMissed", 64, {{{17, 16}, {30, 40}}}, k64},
        // P2 dropped on P1: a press there takes P1, the earlier one.
        DragCase{"TwoCornersOnOneSpot",
                 256,
                 {{{192, 64}, {64, 64}}, {{64, 64}, {10, 20}}},
                 With(With(k256, 2, {64, 64}), 1, {10, 20})},
        // Dropped on the right and bottom edges of the client area.
        DragCase{"RightAndBottomEdges", 256, {{{192, 192}, {256, 256}}},
                 With(k256, 3, {256, 256})},
        DragCase{"N64Edges", 64, {{{48, 16}, {64, 0}}}, With(k64, 2, {64, 0})}),
    [](const auto& info) { return std::string(info.param.name); });

struct OutsideCase {
  const char* name;
  std::vector<Step> pointer;
  CornerSet expected;
};

class PointerOutside : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(PointerOutside, CountsOnlyInsideTheClientArea) {
  TempDir dir;
  Script script = GreyRun(dir);
  script.events = {Ev::Ok(), Ev::Close(1000)};
  script.pointer = GetParam().pointer;
  ProgramRun run(script);
  EXPECT_FALSE(run.windows.timed_out());
  ASSERT_TRUE(run.state.corners.has_value());
  EXPECT_EQ(*run.state.corners, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Drags, PointerOutside,
    ::testing::Values(
        // A release outside ends nothing: the corner lands where the pointer
        // comes back in with the button up.
        OutsideCase{"ReleasedOutside",
                    {{100, ClientFor(192, 256, 640), ClientFor(192, 256, 480), true},  // on P3
                     {200, 700, 300, true},    // out to the right
                     {300, 700, 300, false},   // released outside
                     {500, 660, 200, false},   // still outside
                     {600, 400, 300, false},   // back in: lands
                     {650, 10, 10, false}},
                    With(k256, 3, {400 * 256 / 640, 300 * 256 / 480})},
        // A press outside takes nothing there; with the button still held it
        // counts from the first frame that reads the pointer inside.
        OutsideCase{"PressedOutside",
                    {{100, -5, 160, true},  // left of the window
                     {200, ClientFor(64, 256, 640), ClientFor(64, 256, 480), true},  // onto P1
                     {300, 300, 300, true},
                     {400, 300, 300, false}},
                    With(k256, 1, {300 * 256 / 640, 300 * 256 / 480})}),
    [](const auto& info) { return std::string(info.param.name); });

// The saved texture is exactly what the command-line extraction makes of
// the same picture and corners; the editor's frames show the picture with
// red dots and black lines.
TEST(ProgramExtraction, SavedFileEqualsTheCommandLineExtraction) {
  TempDir dir;
  const std::string picture = test::Fixture("jpeg/baseline.jpg");
  Script script;
  script.open_answer = picture;
  script.save_answer = dir.file("texture");  // no extension is added
  script.events = {Ev::Choose(1), Ev::Ok(), Ev::Close(1200)};
  // P1 to the top left, P3 to the far edge, P4 across P2: a crossed quad.
  Drag(script, 100, {32, 32}, {0, 0}, 128);
  Drag(script, 500, {96, 96}, {128, 120}, 128);
  Drag(script, 900, {32, 96}, {110, 10}, 128);
  ProgramRun run(script);
  ASSERT_TRUE(run.state.corners.has_value());
  const CornerSet expected{{0, 0}, {96, 32}, {128, 120}, {110, 10}};
  ASSERT_EQ(*run.state.corners, expected);
  EXPECT_EQ(run.state.file_name, dir.file("texture"));
  ASSERT_TRUE(std::filesystem::exists(dir.file("texture")));

  const std::string reference = dir.file("reference.bmp");
  const auto cli = test::RunCommand(
      std::string(TEXCUT_CLI) + " extract " + test::ShellQuote(picture) + " " +
      test::ShellQuote(reference) + " --size 128 --corners 0,0,96,32,128,120,110,10");
  ASSERT_EQ(cli.exit_code, 0) << cli.out;
  EXPECT_EQ(test::ReadFileBytes(dir.file("texture")), test::ReadFileBytes(reference));

  ASSERT_EQ(run.windows.requests().size(), 2u);
  const auto& save = run.windows.requests()[1];
  EXPECT_EQ(save.title, "save as bmp");
  EXPECT_EQ(save.default_file, "noname.bmp");
  EXPECT_EQ(save.pattern, "Bitmap|*.bmp");
  EXPECT_EQ(save.mode, FileRequest::kSave);
}

// The frame on the screen: grey picture, red dots, black outline over them
// (colours as 0x00BBGGRR).
TEST(ProgramExtraction, EditorFrameShowsDotsAndOutline) {
  TempDir dir;
  Script script;
  script.open_answer = WriteGreyPicture(dir);
  script.events = {Ev::Ok(), Ev::Close(0)};
  ProgramRun run(script);
  EXPECT_EQ(run.windows.presents(), 1);
  const Surface* frame = run.windows.last_frame();
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->width(), 640);
  ASSERT_EQ(frame->height(), 480);
  // Frame pixel (i, j) shows surface pixel ((2i+1)*256/1280, (2j+1)*256/960).
  auto shown = [&](std::int32_t sx, std::int32_t sy) {
    std::int32_t i = 0, j = 0;
    while ((2 * i + 1) * 256 / 1280 < sx) ++i;
    while ((2 * j + 1) * 256 / 960 < sy) ++j;
    return frame->GetPixel(i, j);
  };
  EXPECT_EQ(shown(63, 63), 0x0000FFu) << "inside P1's dot, off the lines";
  EXPECT_EQ(shown(191, 191), 0x0000FFu) << "inside P3's dot";
  EXPECT_EQ(shown(64, 64), 0x000000u) << "the outline runs over the dot's centre";
  EXPECT_EQ(shown(128, 64), 0x000000u) << "P1-P2";
  EXPECT_EQ(shown(192, 128), 0x000000u) << "P2-P3";
  EXPECT_EQ(shown(128, 128), kGrey) << "the picture";
  EXPECT_EQ(shown(10, 250), kGrey);
}

TEST(ProgramExtraction, CancelledSaveWritesNothing) {
  TempDir dir;
  Script script;
  script.open_answer = WriteGreyPicture(dir);
  script.events = {Ev::Ok(), Ev::Close(100)};
  ProgramRun run(script);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.windows.messages().empty());
  EXPECT_EQ(run.state.file_name, "");
  EXPECT_EQ(test::FilesIn(dir.path().string()), std::vector<std::string>{"grey.bmp"});
}

}  // namespace
}  // namespace texcut
