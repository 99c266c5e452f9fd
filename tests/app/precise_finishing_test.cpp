// The precise editor's finishing: "Even light" and "Tileable" in its output
// settings and keys, through the corner file it writes and reopens, the
// saved texture against `texcut-cli extract --job`, and the tiled preview.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/corner_file.h"
#include "app/corner_job.h"
#include "app/precise/corner_file_start.h"
#include "app/precise/finished_preview.h"
#include "app/precise/precise_editor.h"
#include "app/precise/scripted_editor_host.h"
#include "finish/tiling.h"
#include "saving/image_file.h"
#include "tests/app/brick_picture.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

// Follows the light and tiling steps from the editor's settings to the pixels they produce.
// Finished builds the settings, a PreciseEditor on a scripted host saves them, and the corner file
// left by that save is cut again and reopened, with file bytes compared at each stage. The
// remaining tests call the planning and preview functions directly, or press keys and read the
// editor's state. Tests share only the constants and helpers here. A host's save answer has to be
// queued before the save that asks for it.
constexpr std::int32_t kW = 160, kH = 120;

using test::Bricks;

// Returns the path it was given so that the call can stand as a constructor argument, with the
// file on disk before the editor starts. It uses EXPECT because ASSERT only compiles in functions
// returning void.
std::string WritePicture(const std::string& path) {
  EXPECT_TRUE(WriteImageFile(Bricks(kW, kH).View(), path.c_str(), ImageFileFormat::kPng));
  return path;
}

// Fractional and slightly skewed, in the order top left, top right, bottom right, bottom left, and
// inside the 160 x 120 picture.
const Quad kCorners{{PointF{12.5, 8.25}, PointF{150.75, 5.5}, PointF{152.1, 110.4}, PointF{6.3, 114.05}}};

// The size is dereferenced unchecked, so the text must be one that ParseSizeRequest accepts. Tests
// needing another size or mapping change the returned copy.
OutputSettings Finished(LightMode light, std::int32_t scale, bool tile) {
  OutputSettings s;
  s.size = *ParseSizeRequest("96");
  s.aspect = AspectRule::kSquare;
  s.finish = {light, scale, tile};
  return s;
}

// Whether a corner file carries all of these steps when read back.
bool CornerFileRecords(const FinishOptions& finish) {
  // A round trip in memory, through text and back. A parse failure gives false, because the
  // alternative is tested before std::get, which would throw on the wrong one.
  CornerFile file;
  file.picture.path = "/p/wall.png";
  file.output = "/p/wall.png";
  file.corners = kCorners;
  file.finish = finish;
  const auto back = ParseCornerFile(FormatCornerFile(file));
  return std::holds_alternative<LoadedCornerFile>(back) &&
         std::get<LoadedCornerFile>(back).file.finish == finish;
}

TEST(PreciseFinishing, TheSettingsGoThroughTheCornerFileAndTheSaveIsExtractJobsBytes) {
  // Each step alone, then both together. A case with no step cannot go here: it would equal the
  // plain cut that the loop requires to differ.
  const OutputSettings cases[] = {
      Finished(LightMode::kFlat, 0, false),
      Finished(LightMode::kKeepColour, 40, false),  // as a corner file may bring them
      Finished(LightMode::kAsShot, 0, true),
      Finished(LightMode::kFlat, 0, true),
  };
  for (const OutputSettings& settings : cases) {
    const std::string what = std::string(LightModeName(settings.finish.light)) + "/" +
                             std::to_string(settings.finish.light_scale) +
                             (settings.finish.tile ? "/tile" : "");
    // A new directory and host for each case, so the count of one save and the fixed file names
    // hold every time round.
    test::TempDir dir;
    ScriptedEditorHost host;
    PreciseEditor editor(host, WritePicture(dir.file("wall.png")), kW, kH);
    editor.SetSettings(settings);
    editor.SetCorners(kCorners);
    ASSERT_TRUE(editor.plan().size.has_value()) << what << ": " << editor.plan().problem;
    host.save_answers = {dir.file("wall-out.png")};
    ASSERT_TRUE(editor.Save()) << what;
    ASSERT_EQ(host.saved.size(), 1u) << what;
    const auto saved = test::ReadFileBytes(dir.file("wall-out.png"));

    // The finishing was applied: the plain cut is another texture.
    ProjectiveJob plain = MakeProjectiveJob(settings, kCorners, dir.file("wall.png"),
                                            dir.file("plain.png"));
    // Only the finishing is cleared. Size, corners and picture stay as in the save, so a
    // difference in bytes can come from nothing else.
    plain.finish = {};
    ASSERT_EQ(RunProjectiveExtraction(plain).status, ProjectiveStatus::kOk);
    EXPECT_NE(test::ReadFileBytes(dir.file("plain.png")), saved) << what;

    const std::string job = dir.file("wall-out.texcut.json");
    // Every setting the editor offers has its place in the corner file.
    ASSERT_TRUE(CornerFileRecords(settings.finish)) << what;
    // The message after << is evaluated only when the check fails, so errors[0] is read only when
    // there is an error.
    ASSERT_TRUE(host.errors.empty()) << what << ": " << host.errors[0];
    auto opened = StartFromCornerFile(job);
    ASSERT_TRUE(std::holds_alternative<EditorStart>(opened)) << std::get<std::string>(opened);
    EXPECT_EQ(std::get<EditorStart>(opened).settings.finish, settings.finish) << what;

    // What `texcut-cli extract --job FILE AGAIN` makes of it.
    CornerFile cut = std::get<LoadedCornerFile>(LoadCornerFile(job)).file;
    EXPECT_EQ(cut.finish, settings.finish) << what;
    // Sent to a new name so that the bytes compared below come from this run and not from the
    // editor's save.
    cut.output = dir.file("again.png");
    ASSERT_EQ(RunCornerFile(cut).status, CutStatus::kOk) << what;
    EXPECT_EQ(test::ReadFileBytes(cut.output), saved) << what;

    // Opened and saved again untouched, the finishing stays.
    ScriptedEditorHost again_host;
    PreciseEditor again(again_host, std::get<EditorStart>(opened).picture, kW, kH,
                        std::get<EditorStart>(opened).corners);
    // The constructor takes just the picture, its size and the corners; the finishing reaches the
    // second editor through this call.
    again.SetSettings(std::get<EditorStart>(opened).settings);
    again_host.save_answers = {dir.file("resaved.png")};
    ASSERT_TRUE(again.Save());
    ASSERT_TRUE(again_host.errors.empty()) << again_host.errors[0];
    EXPECT_EQ(std::get<LoadedCornerFile>(LoadCornerFile(dir.file("resaved.texcut.json"))).file.finish,
              settings.finish)
        << what;
    EXPECT_EQ(test::ReadFileBytes(dir.file("resaved.png")), saved) << what;
  }
}

TEST(PreciseFinishing, KeysToggleTheStepsAndThePreviewAndTellTheHost) {
  test::TempDir dir;
  ScriptedEditorHost host;
  PreciseEditor editor(host, dir.file("wall.png"), kW, kH);
  editor.SetSettings(Finished(LightMode::kAsShot, 0, false));
  // Taken after SetSettings, so notices from the setup do not count towards the total checked
  // below.
  const int before = host.options_changes;

  EXPECT_TRUE(editor.KeyDown(EditorKey::kL, {false, true, false}));
  EXPECT_TRUE(editor.even_light());
  EXPECT_EQ(editor.settings().finish.light, LightMode::kFlat);
  EXPECT_EQ(editor.settings().finish.light_scale, 0);  // the default scale
  EXPECT_FALSE(editor.KeyDown(EditorKey::kL, {}));     // L alone is not taken

  EXPECT_TRUE(editor.KeyDown(EditorKey::kT, {false, true, false}));
  EXPECT_TRUE(editor.tileable());
  EXPECT_TRUE(editor.tiled_preview());  // turned on with it
  EXPECT_TRUE(host.previews.back());    // an exact preview is due
  // Without Ctrl the key switches only the view; the output setting stays on, as the next two
  // checks show.
  EXPECT_TRUE(editor.KeyDown(EditorKey::kT, {}));
  EXPECT_FALSE(editor.tiled_preview());
  EXPECT_TRUE(editor.tileable());
  EXPECT_TRUE(editor.KeyDown(EditorKey::kS, {}));
  EXPECT_TRUE(editor.show_seams());
  // The tiled view is already off here, so this also shows that switching tiling off does not flip
  // the view back on.
  EXPECT_TRUE(editor.KeyDown(EditorKey::kT, {false, true, false}));
  EXPECT_FALSE(editor.tileable());
  EXPECT_FALSE(editor.tiled_preview());
  // One notice for each accepted key: Ctrl+L, Ctrl+T, T, S and Ctrl+T again. The refused L adds
  // none.
  EXPECT_EQ(host.options_changes - before, 5);

  // A mode and scale from a corner file stay until the toggle goes off.
  editor.SetSettings(Finished(LightMode::kKeepColour, 40, false));
  EXPECT_EQ(WithEvenLight(editor.settings(), true).finish, (FinishOptions{LightMode::kKeepColour, 40, false}));
  EXPECT_EQ(WithEvenLight(editor.settings(), false).finish, FinishOptions{});

  // Ctrl+S still saves.
  host.save_answers = {""};
  EXPECT_TRUE(editor.KeyDown(EditorKey::kS, {false, true, false}));
  EXPECT_EQ(host.save_questions.size(), 1u);
}

// Each refused case has one cause: 48 is tried with tiling but no light step, and the classic
// mapping with light but no tiling. The first case shows both steps are accepted together at 96.
TEST(PreciseFinishing, ThePlanRefusesStepsThatCannotBeMade) {
  struct Case {
    OutputSettings settings;
    const char* problem;  // nullptr: a size
  } cases[] = {
      {Finished(LightMode::kFlat, 0, true), nullptr},
      {[] { auto s = Finished(LightMode::kAsShot, 0, true); s.size = *ParseSizeRequest("48"); return s; }(),
       "too small to tile"},
      {[] { auto s = Finished(LightMode::kFlat, 0, false); s.mapping = Mapping::kClassic; s.size = *ParseSizeRequest("64"); return s; }(),
       "projective cuts only"},
  };
  for (const Case& c : cases) {
    const OutputPlan plan = PlanOutput(c.settings, kCorners, kW, kH);
    if (c.problem == nullptr) {
      EXPECT_TRUE(plan.size.has_value()) << plan.problem;
    } else {
      EXPECT_FALSE(plan.size.has_value()) << c.problem;
      // Matches a fragment, so the rest of the message can be reworded freely.
      EXPECT_NE(plan.problem.find(c.problem), std::string::npos) << plan.problem;
    }
  }
}

TEST(TiledPreview, NineCopiesWithTheWrapsBetweenThemMarkedOnRequest) {
  const RectifiedImage texture = Bricks(37, 23);  // odd sides: no copy lines up by chance
  for (bool tiled : {false, true}) {
    for (bool seams : {false, true}) {
      const auto shown = ShowPreviewAs(texture, tiled, seams);
      ASSERT_TRUE(shown.has_value());
      const int n = tiled ? 3 : 1;
      EXPECT_EQ(shown->copies, n);
      ASSERT_EQ(shown->image.width(), 37 * n);
      ASSERT_EQ(shown->image.height(), 23 * n);
      for (std::int32_t y = 0; y < 23 * n; ++y) {
        for (std::int32_t x = 0; x < 37 * n; ++x) {
          // The modulo folds each copy back onto the texture: with tiling, x = 40 must show column
          // 3. This holds with seams on too, so they are reported as a list and not painted into
          // the pixels.
          ASSERT_EQ(shown->image.row(y)[x], texture.row(y % 23)[x % 37]) << x << "," << y;
        }
      }
      // Compared in order: the vertical and horizontal lines at one texture side (37, 23), then
      // those at two (74, 46). Asking for seams on a single copy gives none.
      const std::vector<SeamLine> expected =
          tiled && seams ? std::vector<SeamLine>{{true, 37}, {false, 23}, {true, 74}, {false, 46}}
                         : std::vector<SeamLine>{};
      EXPECT_EQ(shown->seams, expected) << tiled << seams;
    }
  }
}

TEST(TiledPreview, TheExactPreviewIsTheCutFinishedAtItsSize) {
  const RectifiedImage bricks = Bricks(kW, kH);
  auto picture = SourceImage::Create(SourceKind::kBitmap, kW, kH);
  for (std::int32_t y = 0; y < kH; ++y) {
    for (std::int32_t x = 0; x < kW; ++x) picture->row(y)[x] = bricks.row(y)[x];
  }
  const PicturePyramid pyramid(*picture);
  // An output of 400 x 400 previewed at 100 pixels, with the last field asking for the exact
  // preview.
  const PreviewRequest request{kCorners, Mapping::kProjective, {400, 400}, 100, true};
  const auto cut = RenderPreview(pyramid, request);
  ASSERT_TRUE(cut.has_value());
  // The light scale is in output pixels, so the preview needs 80 * 100 / 400 = 20 to look like the
  // saved texture.
  const FinishOptions finish{LightMode::kFlat, 80, true};
  // The scale given for 400 pixels is a quarter of it at 100.
  EXPECT_EQ(PreviewFinishing(finish, {400, 400}, {100, 100}).light_scale, 20);
  const auto expected = FinishImage(*cut, PreviewFinishing(finish, {400, 400}, {100, 100}));
  const auto finished = RenderFinishedPreview(pyramid, request, finish);
  ASSERT_TRUE(expected && finished);
  ASSERT_EQ(finished->width(), 100);
  int differing = 0;
  for (std::int32_t y = 0; y < 100; ++y) {
    for (std::int32_t x = 0; x < 100; ++x) {
      ASSERT_EQ(finished->row(y)[x], expected->row(y)[x]) << x << "," << y;
      differing += finished->row(y)[x] != cut->row(y)[x];
    }
  }
  // Guards the comparison above, which would also pass if finishing did nothing: over 5000 of the
  // 10000 pixels must have changed.
  EXPECT_GT(differing, 100 * 100 / 2);
  // While dragging, the plain cut is the guide.
  PreviewRequest fast = request;
  fast.exact = false;
  const auto guide = RenderFinishedPreview(pyramid, fast, finish);
  const auto plain = RenderPreview(pyramid, fast);
  ASSERT_TRUE(guide && plain);
  for (std::int32_t y = 0; y < plain->height(); ++y) {
    for (std::int32_t x = 0; x < plain->width(); ++x) ASSERT_EQ(guide->row(y)[x], plain->row(y)[x]);
  }
  // A long thin output is cut larger for its shorter side to tile.
  EXPECT_EQ(FinishingPreviewSide(finish, {2048, 128}, 320), 2048 * kTileMinSide / 128);
  EXPECT_EQ(FinishingPreviewSide(finish, {1024, 1024}, 320), 320);
  // With no finishing asked for, the same thin shape keeps the requested side.
  EXPECT_EQ(FinishingPreviewSide({}, {2048, 128}, 320), 320);
}

}  // namespace
}  // namespace texcut
