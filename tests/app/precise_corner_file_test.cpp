// The precise editor's corner files through its scripted host: what a save
// writes beside the texture, that `texcut-cli extract --job` (RunCornerFile)
// cuts the same texture from it, opening one to go on editing, and saves
// running away from the window's thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "app/corner_file.h"
#include "app/corner_job.h"
#include "app/precise/corner_file_start.h"
#include "app/precise/precise_editor.h"
#include "app/precise/save_worker.h"
#include "app/precise/scripted_editor_host.h"
#include "rectify/rectified_image.h"
#include "saving/image_file.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

// Writes a 64 by 48 gradient with red following x and green following y, so no two pixels match
// and a cut from the wrong place gives other bytes. The factors keep each channel within eight
// bits: 63 * 4 is 252 and 47 * 5 is 235. Another blue gives a picture of the same size with
// different contents.
std::string WritePicture(const std::string& path, std::uint32_t blue = 0x40) {
  auto image = RectifiedImage::Create(64, 48);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) image->row(y)[x] = (x * 4u) << 16 | (y * 5u) << 8 | blue;
  }
  EXPECT_TRUE(WriteImageFile(image->View(), path.c_str(), ImageFileFormat::kPng));
  return path;
}

// An editor on a scripted host, told that its picture is 64 by 48, which must agree with
// WritePicture. The host is declared first because members are built in that order and the
// editor's constructor is given the host; on destruction the editor goes first.
struct Fixture {
  explicit Fixture(const std::string& picture) : editor(host, picture, 64, 48) {
    editor.Resize(800, 600, 1);
  }
  ScriptedEditorHost host;
  PreciseEditor editor;
};

// The size text is dereferenced unchecked, so it must be one that ParseSizeRequest accepts. The
// callers give a ratio only along with kFixed; for the other rules it stays 1.
OutputSettings Settings(Mapping mapping, const char* size, AspectRule aspect, double ratio = 1) {
  OutputSettings s;
  s.mapping = mapping;
  s.size = *ParseSizeRequest(size);
  s.aspect = aspect;
  s.ratio = ratio;
  return s;
}

const Quad kMoved{{PointF{10.25, 7.5}, PointF{55.1, 4.75}, PointF{60.5, 44.3}, PointF{3.7, 40.05}}};

// Each case goes the whole way round: the editor saves, the corner file beside the texture is
// loaded, and a second cut made from it under another name must match the first byte for byte.
TEST(PreciseCornerFile, ASaveWritesOneThatExtractJobCutsToTheSameBytes) {
  struct Case {
    OutputSettings settings;
    const char* texture;
  } cases[] = {
      {Settings(Mapping::kProjective, "40", AspectRule::kAuto), "auto.png"},
      {Settings(Mapping::kProjective, "48", AspectRule::kFixed, 4.0 / 3), "ratio.tga"},
      {Settings(Mapping::kProjective, "50x20", AspectRule::kAuto), "typed.bmp"},
      {Settings(Mapping::kClassic, "64", AspectRule::kSquare), "classic.bmp"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    Fixture f(WritePicture(dir.file("wall.png")));
    f.editor.SetSettings(c.settings);
    f.editor.SetCorners(kMoved);
    f.host.save_answers = {dir.file(c.texture)};
    ASSERT_TRUE(f.editor.Save()) << c.texture;
    ASSERT_TRUE(f.host.errors.empty()) << c.texture << ": " << f.host.errors[0];
    EXPECT_FALSE(f.editor.unsaved());

    const std::string job = CornerFileBeside(dir.file(c.texture));
    EXPECT_EQ(std::filesystem::path(job).filename().string(),
              std::filesystem::path(c.texture).stem().string() + ".texcut.json");
    auto loaded = LoadCornerFile(job);
    ASSERT_TRUE(std::holds_alternative<LoadedCornerFile>(loaded))
        << c.texture << ": " << std::get<std::string>(loaded);
    CornerFile cut = std::get<LoadedCornerFile>(loaded).file;
    EXPECT_EQ(cut.picture.width, 64);
    EXPECT_EQ(cut.picture.height, 48);
    EXPECT_EQ(cut.picture.sha256.size(), 64u);
    EXPECT_TRUE(std::filesystem::path(cut.picture.path).is_absolute()) << cut.picture.path;
    // The classic mapping keeps its corners as whole pixels of its square, so they come back
    // rounded and only the projective cases can ask for equality.
    if (c.settings.mapping == Mapping::kProjective) {
      EXPECT_EQ(cut.corners, kMoved) << c.texture;
      // A new cut takes the default filter, and its file names it.
      EXPECT_EQ(cut.filter, kDefaultResampleFilter) << c.texture;
    }

    // What `texcut-cli extract --job FILE AGAIN` does.
    cut.output = dir.file(std::string("again-") + c.texture);
    const CutResult again = RunCornerFile(cut);
    ASSERT_EQ(again.status, CutStatus::kOk) << c.texture << ": " << again.message;
    // Other warnings are let through; one with "changed" would mean that the picture no longer
    // matches what the save recorded, though nothing has touched it since.
    for (const std::string& w : again.warnings) {
      EXPECT_EQ(w.find("changed"), std::string::npos) << c.texture << ": " << w;
    }
    EXPECT_EQ(test::ReadFileBytes(cut.output), test::ReadFileBytes(dir.file(c.texture)))
        << c.texture;
  }
}

TEST(PreciseCornerFile, TurnedOffNoneIsWrittenAndAFailedTextureWritesNone) {
  test::TempDir dir;
  Fixture f(WritePicture(dir.file("wall.png")));
  f.editor.SetWriteCornerFile(false);
  f.host.save_answers = {dir.file("off.png")};
  ASSERT_TRUE(f.editor.Save());
  EXPECT_TRUE(std::filesystem::exists(dir.file("off.png")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("off.texcut.json")));

  // The save above left nothing unsaved, so the corners are moved now: the check after the failed
  // save then shows that the failure kept them marked as unsaved.
  f.editor.SetWriteCornerFile(true);
  f.editor.SetCorners(kMoved);
  f.host.save_answers = {dir.file("no-such-folder/out.png")};
  f.editor.Save();
  ASSERT_EQ(f.host.errors.size(), 1u);
  EXPECT_NE(f.host.errors[0].find("Can't write"), std::string::npos) << f.host.errors[0];
  EXPECT_TRUE(f.editor.unsaved());
  EXPECT_EQ(test::FilesIn(dir.path().string(), ".json").size(), 0u);
}

TEST(PreciseCornerFile, AnUnwritableCornerFileIsShownButTheTextureCounts) {
  test::TempDir dir;
  Fixture f(WritePicture(dir.file("wall.png")));
  // A file can't replace a folder of the same name whatever rights the tests run with, so this
  // blocks just the corner file and leaves out.png writable.
  std::filesystem::create_directory(dir.file("out.texcut.json"));  // in the way
  f.editor.SetCorners(kMoved);
  f.host.save_answers = {dir.file("out.png")};
  ASSERT_TRUE(f.editor.Save());
  ASSERT_EQ(f.host.errors.size(), 1u);
  EXPECT_NE(f.host.errors[0].find("not its corner file"), std::string::npos) << f.host.errors[0];
  ASSERT_EQ(f.host.saved.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(dir.file("out.png")));
  EXPECT_FALSE(f.editor.unsaved());
}

TEST(PreciseCornerFile, OneSaveAtATimeAndTheCornersItTookCount) {
  test::TempDir dir;
  Fixture f(WritePicture(dir.file("wall.png")));
  f.host.hold_saves = true;  // as on the window's worker thread
  f.editor.SetCorners(kMoved);
  f.host.save_answers = {dir.file("a.png"), dir.file("b.png")};
  ASSERT_TRUE(f.editor.Save());
  EXPECT_TRUE(f.editor.saving());
  EXPECT_FALSE(f.editor.Save());  // refused without asking for a name
  EXPECT_EQ(f.host.save_questions.size(), 1u);
  EXPECT_EQ(f.host.saves_started, 1);
  // The scripted answer agrees to leave, so the window staying open shows that the running save
  // prevents it, not a user's refusal.
  f.host.leave_answer = true;
  f.editor.Leave();  // leaving would drop the save's outcome
  EXPECT_FALSE(f.host.closed);
  // The corners move on while the save runs: they stay unsaved after it.
  f.editor.SelectNext(1);
  f.editor.Nudge(1, 0);
  ASSERT_TRUE(f.host.FinishSave());
  EXPECT_FALSE(f.editor.saving());
  ASSERT_EQ(f.host.saved.size(), 1u);
  // The save holds the corners from the moment it was asked for, not those after the nudge, so
  // finishing it can't mark the present ones as saved.
  EXPECT_EQ(f.host.saved[0].second, kMoved);
  EXPECT_TRUE(f.editor.unsaved());
  EXPECT_TRUE(f.host.errors.empty());
  ASSERT_TRUE(f.editor.Save());  // the next one goes ahead
  EXPECT_EQ(f.host.saves_started, 2);
}

TEST(PreciseCornerFile, OpeningOneRestoresTheCutAndNoticesAChangedOrMissingPicture) {
  struct Case {
    OutputSettings settings;
    const char* texture;
  } cases[] = {
      {Settings(Mapping::kProjective, "40", AspectRule::kFixed, 1.5), "fixed.png"},
      {Settings(Mapping::kProjective, "50x20", AspectRule::kSquare), "typed.png"},
      {Settings(Mapping::kClassic, "128", AspectRule::kSquare), "classic.bmp"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string picture = WritePicture(dir.file("wall.png"));
    Fixture f(picture);
    f.editor.SetSettings(c.settings);
    f.editor.SetCorners(kMoved);
    f.host.save_answers = {dir.file(c.texture)};
    ASSERT_TRUE(f.editor.Save());
    const std::string job = CornerFileBeside(dir.file(c.texture));

    auto opened = StartFromCornerFile(job);
    ASSERT_TRUE(std::holds_alternative<EditorStart>(opened)) << std::get<std::string>(opened);
    const EditorStart& start = std::get<EditorStart>(opened);
    EXPECT_EQ(std::filesystem::path(start.picture), std::filesystem::absolute(picture));
    EXPECT_TRUE(start.warning.empty()) << start.warning;
    EXPECT_EQ(std::filesystem::path(start.texture), std::filesystem::absolute(dir.file(c.texture)));
    // Saved again, the dialog offers where it went.
    f.editor.SetTexturePath(start.texture);
    // An empty answer is a cancelled dialog: Save gives false, but the question is still recorded
    // with the folder and name it offered.
    f.host.save_answers = {""};
    EXPECT_FALSE(f.editor.Save());
    EXPECT_EQ(f.host.save_questions.back(),
              std::make_pair(dir.path().string(), std::string(c.texture)));
    EXPECT_EQ(start.settings.mapping, c.settings.mapping) << c.texture;
    EXPECT_EQ(start.settings.size, c.settings.size) << c.texture;
    if (c.settings.mapping == Mapping::kProjective) {
      EXPECT_EQ(start.corners, kMoved) << c.texture;
      EXPECT_EQ(start.settings.aspect, EffectiveAspect(c.settings)) << c.texture;
      EXPECT_EQ(start.settings.ratio, c.settings.ratio) << c.texture;
    } else {
      // Whole pixels of the 128 x 128 square: within half of one.
      for (int i = 0; i < 4; ++i) {
        // The 64 by 48 picture fills the 128 by 128 square, so one pixel of the square is 0.5 wide
        // and 0.375 high in picture pixels. Half of that is the largest rounding error: 0.25
        // across and 0.1875 down.
        EXPECT_NEAR(start.corners.p[i].x, kMoved.p[i].x, 0.5 * 64 / 128) << i;
        EXPECT_NEAR(start.corners.p[i].y, kMoved.p[i].y, 0.5 * 48 / 128) << i;
      }
    }

    // Same path and same 64 by 48, with blue one step higher in each pixel, so the change can't be
    // told from the dimensions. It is only a warning: the start is still returned.
    WritePicture(picture, 0x41);  // touched up since
    opened = StartFromCornerFile(job);
    ASSERT_TRUE(std::holds_alternative<EditorStart>(opened)) << std::get<std::string>(opened);
    EXPECT_NE(std::get<EditorStart>(opened).warning.find("has changed"), std::string::npos);

    std::filesystem::remove(picture);
    opened = StartFromCornerFile(job);
    ASSERT_TRUE(std::holds_alternative<std::string>(opened));
    EXPECT_NE(std::get<std::string>(opened).find("missing"), std::string::npos)
        << std::get<std::string>(opened);
  }
}

TEST(PreciseCornerFile, WhatTheHeaderBarDoesNotSetIsKeptFromTheFileItOpened) {
  test::TempDir dir;
  const std::string picture = WritePicture(dir.file("wall.png"));
  // A cut from the command line: maps beside the texture and another filter.
  CornerFile cut;
  cut.picture.path = std::filesystem::absolute(picture).string();
  cut.mapping = CutMapping::kProjective;
  cut.corners = kMoved;
  cut.size = *ParseSizeRequest("40");
  cut.aspect = AspectRule::kSquare;
  cut.maps.maps.height = true;
  cut.maps.maps.normal = true;
  cut.maps.height_strength = 1.5;
  cut.filter = ResampleFilter::kMitchell;
  cut.output = std::filesystem::absolute(dir.file("cli.png")).string();
  const std::string job = dir.file("cli.texcut.json");
  std::string why;
  ASSERT_TRUE(SaveCornerFile(cut, job, &why)) << why;

  auto opened = StartFromCornerFile(job);
  ASSERT_TRUE(std::holds_alternative<EditorStart>(opened)) << std::get<std::string>(opened);
  const EditorStart& start = std::get<EditorStart>(opened);
  Fixture f(start.picture);
  // The settings carry the maps and the filter with them; the editor has to hand them on in its
  // save though no call here sets them.
  f.editor.SetSettings(start.settings);
  f.editor.SetCorners(start.corners);
  f.host.save_answers = {dir.file("again.png")};
  ASSERT_TRUE(f.editor.Save());
  ASSERT_TRUE(f.host.errors.empty()) << f.host.errors[0];

  const auto saved = LoadCornerFile(dir.file("again.texcut.json"));
  ASSERT_TRUE(std::holds_alternative<LoadedCornerFile>(saved)) << std::get<std::string>(saved);
  EXPECT_EQ(std::get<LoadedCornerFile>(saved).file.maps, cut.maps);
  EXPECT_EQ(std::get<LoadedCornerFile>(saved).file.filter, ResampleFilter::kMitchell);
  EXPECT_TRUE(std::filesystem::exists(dir.file("again_height.png")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("again_normal.png")));
  // And what `extract --job` makes of the file it opened is what it saved.
  ASSERT_EQ(RunCornerFile(cut).status, CutStatus::kOk);
  EXPECT_EQ(test::ReadFileBytes(dir.file("cli.png")), test::ReadFileBytes(dir.file("again.png")));
  EXPECT_EQ(test::ReadFileBytes(dir.file("cli_height.png")),
            test::ReadFileBytes(dir.file("again_height.png")));
}

TEST(PreciseCornerFile, AFileThatIsNotOneIsAnErrorNamingWhy) {
  test::TempDir dir;
  // A JSON object with a version of 2 and nothing else, so the error has to name the missing
  // picture and not a failure to parse.
  test::WriteFileBytes(dir.file("bad.texcut.json"),
                       {'{', '"', 'v', 'e', 'r', 's', 'i', 'o', 'n', '"', ':', '2', '}'});
  auto opened = StartFromCornerFile(dir.file("bad.texcut.json"));
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  EXPECT_NE(std::get<std::string>(opened).find("picture: missing"), std::string::npos)
      << std::get<std::string>(opened);
  opened = StartFromCornerFile(dir.file("none.texcut.json"));
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  EXPECT_NE(std::get<std::string>(opened).find("can't open"), std::string::npos);
}

TEST(PreciseCornerFile, CornerFileNames) {
  for (auto [name, is] : {std::pair{"wall.texcut.json", true}, {"/a/B.TEXCUT.JSON", true},
                          {"wall.json", false}, {"wall.png", false}, {".texcut.json", true},
                          {"texcut.json", false}}) {
    // The ending is matched whatever its case, and a name that is nothing but the ending counts.
    // Without its leading dot it does not, which keeps out texcut.json.
    EXPECT_EQ(IsCornerFileName(name), is) << name;
  }
  EXPECT_EQ(CornerFileBeside("/t/wall.png"), "/t/wall.texcut.json");
  EXPECT_EQ(CornerFileBeside("wall"), "wall.texcut.json");
}

TEST(PreciseSaveWorker, RunsOneSaveOnItsThreadAndRefusesAnotherUntilItsOutcomeIsTaken) {
  test::TempDir dir;
  const std::string picture = WritePicture(dir.file("wall.png"));
  std::mutex mutex;
  std::condition_variable cv;
  int done = 0;
  // The callback may run on the worker's thread, so the count is changed under the mutex. The
  // worker is declared after the folder, mutex and condition variable and is therefore destroyed
  // before them, which the save still running at the end of the test relies on.
  SaveWorker worker([&] {
    std::lock_guard lock(mutex);
    ++done;
    cv.notify_all();
  });
  SaveRequest request;
  request.settings = Settings(Mapping::kProjective, "32", AspectRule::kAuto);
  request.corners = kMoved;
  request.picture_width = 64;
  request.picture_height = 48;
  request.picture = picture;
  request.texture = dir.file("first.png");
  ASSERT_TRUE(worker.Start(MakeSaveTask(request)));
  // The request is changed while the first save may be running; the task must not see that, and
  // the outcome below still names first.texcut.json.
  request.texture = dir.file("second.png");
  // Refused even if the first save has already finished, because the place is freed by Take and
  // not by the end of the work; so the check does not depend on timing.
  EXPECT_FALSE(worker.Start(MakeSaveTask(request)));
  {
    std::unique_lock lock(mutex);
    // The predicate is checked before waiting, so a callback that came earlier is not missed, and
    // the limit turns a hang into a failure.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return done == 1; }));
  }
  auto outcome = worker.Take();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->error.empty()) << outcome->error;
  EXPECT_EQ(outcome->corner_file, dir.file("first.texcut.json"));
  EXPECT_FALSE(worker.Take().has_value());
  EXPECT_TRUE(std::filesystem::exists(dir.file("first.png")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("second.png")));
  ASSERT_TRUE(worker.Start(MakeSaveTask(request)));
  // Destroying the worker waits for this save: it is whole when we look.
}

}  // namespace
}  // namespace texcut
