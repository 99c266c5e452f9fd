// The precise editor's maps: height, normal and occlusion in its output
// settings and keys, written beside the texture by its save as `texcut-cli
// extract --job` writes them from the corner file it saved, all or none.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/corner_file.h"
#include "app/corner_job.h"
#include "app/precise/corner_file_start.h"
#include "app/precise/output_maps.h"
#include "app/precise/precise_editor.h"
#include "app/precise/scripted_editor_host.h"
#include "saving/image_file.h"
#include "tests/app/brick_picture.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

// Every editor here is told this size instead of reading it from the picture, so it has to match
// what WritePicture writes. kCorners reach x 152.1 and y 114.05 and must stay inside 160 x 120.
constexpr std::int32_t kW = 160, kH = 120;
// Index i means the same map here, in kMaps and in the `changed` columns further down. Reordering
// one of them alone would check the wrong file for a map.
constexpr const char* kSuffixes[] = {"height", "normal", "ao"};
constexpr MaterialMap kMaps[] = {MaterialMap::kHeight, MaterialMap::kNormal, MaterialMap::kOcclusion};

// A failed write is recorded as a test failure but the path still comes back, which lets the call
// sit inside an editor's constructor arguments.
std::string WritePicture(const std::string& path) {
  EXPECT_TRUE(WriteImageFile(test::Bricks(kW, kH).View(), path.c_str(), ImageFileFormat::kPng));
  return path;
}

// Clockwise from the top left, with y running down. The fractions and the uneven sides make the
// result depend on corners being stored and read back exactly.
const Quad kCorners{{PointF{12.5, 8.25}, PointF{150.75, 5.5}, PointF{152.1, 110.4}, PointF{6.3, 114.05}}};

// The parse result is dereferenced unchecked, so `size` must be text that ParseSizeRequest
// accepts.
OutputSettings Square(const char* size = "96") {
  OutputSettings s;
  s.size = *ParseSizeRequest(size);
  s.aspect = AspectRule::kSquare;
  return s;
}

// Spells out the name a map must get from its texture: stem "out" and map 2 give out_ao.png in the
// same folder.
std::string MapFile(const test::TempDir& dir, const std::string& stem, int map) {
  return dir.file(stem + "_" + kSuffixes[map] + ".png");
}

// The same cut is made three ways: by the editor's save, by running the corner file that save
// left, and by a second editor started from that file. The first save's files are the reference
// for the other two.
TEST(PreciseMaps, ASaveWritesTheMapsAndExtractJobOfItsCornerFileTheSameBytes) {
  struct Case {
    const char* what;
    OutputSettings settings;
  } cases[] = {
      {"height", WithMap(Square(), MaterialMap::kHeight, true)},
      {"normal, Y down, steeper",
       WithMapStrength(WithNormalY(WithMap(Square(), MaterialMap::kNormal, true), NormalY::kDown),
                       MaterialMap::kNormal, 2.5)},
      {"occlusion at 16 bits",
       WithMapDepth(WithMapStrength(WithMap(Square(), MaterialMap::kOcclusion, true),
                                    MaterialMap::kOcclusion, 4.75), 16)},
      {"all three, tiling, even light, 8 bits",
       [] {
         // The With... functions return changed settings and leave their argument alone, so each
         // result has to be assigned back for the next step to build on it.
         OutputSettings s = Square();
         for (MaterialMap m : kMaps) s = WithMap(s, m, true);
         s = WithMapStrength(s, MaterialMap::kHeight, 0.625);
         s = WithMapDepth(s, 8);
         return WithTileable(WithEvenLight(s, true), true);
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case: a map left by an earlier case would otherwise break the check
    // that maps not asked for are absent.
    test::TempDir dir;
    ScriptedEditorHost host;
    PreciseEditor editor(host, WritePicture(dir.file("wall.png")), kW, kH);
    editor.SetSettings(c.settings);
    editor.SetCorners(kCorners);
    ASSERT_TRUE(editor.plan().size.has_value()) << editor.plan().problem;
    host.save_answers = {dir.file("out.png")};
    ASSERT_TRUE(editor.Save());
    ASSERT_TRUE(host.errors.empty()) << host.errors[0];
    ASSERT_EQ(host.saved.size(), 1u);
    EXPECT_EQ(editor.notice(), "Saved " + dir.file("out.png") + ", its maps and its corners");

    // The maps asked for and no other.
    const MaterialOutput& maps = c.settings.maps;
    // Comparing existence with MapOn fails both ways, on a map that is missing and on one nobody
    // asked for.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(std::filesystem::exists(MapFile(dir, "out", i)), MapOn(maps, kMaps[i])) << kSuffixes[i];
    }

    // The corner file records them, and `extract --job` of it writes the
    // same bytes into every file.
    const std::string job = dir.file("out.texcut.json");
    // std::get throws if the load gave anything but a corner file, so a bad file fails the test
    // here.
    CornerFile cut = std::get<LoadedCornerFile>(LoadCornerFile(job)).file;
    EXPECT_EQ(cut.maps, maps);
    // The job's files go under another stem, job.png and job_height.png and so on. With the
    // recorded output it would write over the very files it is compared with.
    cut.output = dir.file("job.png");
    ASSERT_EQ(RunCornerFile(cut).status, CutStatus::kOk);
    EXPECT_EQ(test::ReadFileBytes(dir.file("job.png")), test::ReadFileBytes(dir.file("out.png")));
    for (int i = 0; i < 3; ++i) {
      if (!MapOn(maps, kMaps[i])) continue;
      const auto saved = test::ReadFileBytes(MapFile(dir, "out", i));
      // Two empty files would compare equal, so the saved map must hold something before the
      // comparison counts.
      EXPECT_FALSE(saved.empty()) << kSuffixes[i];
      EXPECT_EQ(test::ReadFileBytes(MapFile(dir, "job", i)), saved) << kSuffixes[i];
    }

    // Opened again, the editor has them; saved again untouched, the same files.
    auto opened = StartFromCornerFile(job);
    // The streamed std::get<std::string> runs only when the assertion fails, which is when the
    // variant holds the message.
    ASSERT_TRUE(std::holds_alternative<EditorStart>(opened)) << std::get<std::string>(opened);
    const EditorStart& start = std::get<EditorStart>(opened);
    EXPECT_EQ(start.settings.maps, maps);
    ScriptedEditorHost again_host;
    // Picture path and corners come from the corner file, not from the test's own values, so
    // losing either on the way would show in the bytes.
    PreciseEditor again(again_host, start.picture, kW, kH, start.corners);
    again.SetSettings(start.settings);
    for (MaterialMap m : kMaps) EXPECT_EQ(again.map_on(m), MapOn(maps, m));
    again_host.save_answers = {dir.file("resaved.png")};
    ASSERT_TRUE(again.Save());
    ASSERT_TRUE(again_host.errors.empty()) << again_host.errors[0];
    EXPECT_EQ(test::ReadFileBytes(dir.file("resaved.png")), test::ReadFileBytes(dir.file("out.png")));
    for (int i = 0; i < 3; ++i) {
      if (!MapOn(maps, kMaps[i])) continue;
      EXPECT_EQ(test::ReadFileBytes(MapFile(dir, "resaved", i)),
                test::ReadFileBytes(MapFile(dir, "out", i)))
          << kSuffixes[i];
    }
  }
}

TEST(PreciseMaps, EachSettingMakesOtherBytes) {
  // What the settings change shows in the files: the map options are not
  // dropped on the way from the editor to the writer.
  test::TempDir dir;
  const std::string picture = WritePicture(dir.file("wall.png"));
  // Each call uses a new editor and host on the same picture and corners, so two saves can differ
  // through their settings only. The name becomes the stem of the texture and its maps.
  const auto save = [&](const OutputSettings& settings, const std::string& name) {
    ScriptedEditorHost host;
    PreciseEditor editor(host, picture, kW, kH, kCorners);
    editor.SetSettings(settings);
    host.save_answers = {dir.file(name + ".png")};
    EXPECT_TRUE(editor.Save());
    EXPECT_TRUE(host.errors.empty()) << host.errors[0];
  };
  OutputSettings all = Square();
  for (MaterialMap m : kMaps) all = WithMap(all, m, true);
  save(all, "base");
  // Each row changes one setting of `all`. The height strength is expected to reach all three
  // maps, hence {1, 1, 1}, while the normal map's strength and direction and the occlusion
  // strength touch just their own map.
  const struct {
    const char* name;
    OutputSettings settings;
    int changed[3];  // which maps differ from the base: height, normal, ao
  } cases[] = {
      {"flatter", WithMapStrength(all, MaterialMap::kHeight, 0.5), {1, 1, 1}},
      {"steeper", WithMapStrength(all, MaterialMap::kNormal, 12), {0, 1, 0}},
      {"down", WithNormalY(all, NormalY::kDown), {0, 1, 0}},
      {"darker", WithMapStrength(all, MaterialMap::kOcclusion, 6), {0, 0, 1}},
      {"deeper", WithMapDepth(all, 16), {0, 1, 1}},  // the height is 16-bit already
  };
  for (const auto& c : cases) {
    save(c.settings, c.name);
    for (int i = 0; i < 3; ++i) {
      // The flag is compared with "the bytes differ", so a setting that leaks into another map
      // fails just as one that has no effect.
      EXPECT_EQ(test::ReadFileBytes(MapFile(dir, c.name, i)) != test::ReadFileBytes(MapFile(dir, "base", i)),
                c.changed[i] != 0)
          << c.name << " " << kSuffixes[i];
    }
  }
}

TEST(PreciseMaps, KeysAndSettersTellTheHostAndKeepWhatTheyDoNotSet) {
  test::TempDir dir;
  ScriptedEditorHost host;
  // No picture is written at this path and no corners are given: this test changes settings and
  // never saves.
  PreciseEditor editor(host, dir.file("wall.png"), kW, kH);
  editor.SetSettings(Square());
  const struct {
    EditorKey key;
    MaterialMap map;
  } keys[] = {{EditorKey::kH, MaterialMap::kHeight},
              {EditorKey::kN, MaterialMap::kNormal},
              {EditorKey::kO, MaterialMap::kOcclusion}};
  for (const auto& k : keys) {
    // The host's count runs on from key to key, so each pass measures its own difference.
    const int before = host.options_changes;
    EXPECT_FALSE(editor.KeyDown(k.key, {}));  // the letter alone is not taken
    EXPECT_FALSE(editor.map_on(k.map));
    // The second flag of the modifiers is what makes the editor take the letter; KeyDown's result
    // says whether it did.
    EXPECT_TRUE(editor.KeyDown(k.key, {false, true, false}));
    EXPECT_TRUE(editor.map_on(k.map));
    EXPECT_EQ(host.options_changes - before, 1);  // the toggles follow
  }
  MaterialMapSet all{true, true, true};
  EXPECT_EQ(editor.settings().maps.maps, all);
  // The same key switches an active map off again, and the set shows the other two untouched.
  EXPECT_TRUE(editor.KeyDown(EditorKey::kN, {false, true, false}));
  EXPECT_EQ(editor.settings().maps.maps, (MaterialMapSet{true, false, true}));

  // A map off and on again keeps its strength, and the others theirs.
  OutputSettings s = WithMapStrength(editor.settings(), MaterialMap::kOcclusion, 7);
  s = WithMap(WithMap(s, MaterialMap::kOcclusion, false), MaterialMap::kOcclusion, true);
  EXPECT_EQ(MapStrength(s.maps, MaterialMap::kOcclusion), 7);
  // Compared with a default MaterialOutput instead of a written number, so changing a default
  // needs no change here.
  EXPECT_EQ(MapStrength(s.maps, MaterialMap::kHeight), MaterialOutput{}.height_strength);
  EXPECT_EQ(MapStrength(s.maps, MaterialMap::kNormal), MaterialOutput{}.normal_strength);

  // Strengths and depths a corner file would refuse leave the settings as they are.
  for (double bad : {0.0, -1.0, 1000.5, std::nan(""), HUGE_VAL}) {
    // The whole map settings are compared, so a refused strength may not alter anything else
    // either. With the next check this fixes the range: above 0, up to and including 1000, with
    // 1000.5, NaN and infinity refused.
    EXPECT_EQ(WithMapStrength(s, MaterialMap::kNormal, bad).maps, s.maps) << bad;
  }
  EXPECT_EQ(MapStrength(WithMapStrength(s, MaterialMap::kNormal, 1000).maps, MaterialMap::kNormal), 1000);
  // The depth in `s` is still 0, so a refused depth has to leave 0.
  for (int bad : {1, 12, 32}) EXPECT_EQ(WithMapDepth(s, bad).maps.depth, 0) << bad;
  // Starting from 16 shows that 0 is really set: were it refused, the result would stay 16.
  for (int depth : {8, 16, 0}) EXPECT_EQ(WithMapDepth(WithMapDepth(s, 16), depth).maps.depth, depth);

  // The rest of the settings stay as they were: a material a corner file
  // brought, the finishing, the filter.
  s.maps.material = "wall.gltf";
  s.filter = ResampleFilter::kMitchell;
  s = WithEvenLight(s, true);
  const OutputSettings changed = WithNormalY(WithMap(s, MaterialMap::kHeight, false), NormalY::kDown);
  EXPECT_EQ(changed.maps.material, "wall.gltf");
  EXPECT_EQ(changed.filter, ResampleFilter::kMitchell);
  EXPECT_EQ(changed.finish, s.finish);
  EXPECT_EQ(changed.maps.normal_y, NormalY::kDown);
}

TEST(PreciseMaps, WhatTheCutCannotMakeIsRefusedAndNothingIsWritten) {
  const OutputSettings height = WithMap(Square(), MaterialMap::kHeight, true);
  {
    // The classic mapping has no maps.
    OutputSettings classic = height;
    classic.mapping = Mapping::kClassic;
    classic.size = *ParseSizeRequest("64");
    const OutputPlan plan = PlanOutput(classic, kCorners, kW, kH);
    EXPECT_FALSE(plan.size.has_value());
    // The message is checked too, so that a refusal for some other reason doesn't pass.
    EXPECT_NE(plan.problem.find("projective mapping only"), std::string::npos) << plan.problem;
    // The same classic settings without the map do get a size, which pins the refusal on the map.
    EXPECT_TRUE(PlanOutput(WithMap(classic, MaterialMap::kHeight, false), kCorners, kW, kH).size);
  }
  // One save that must fail. `texture` is the name answered to the save, and `in_error` a part of
  // the single error expected. In the third row the texture out.png would put its height map at
  // out_height.png, which is the picture itself. The TGA row has no maps, so there the texture's
  // own depth is refused.
  struct Case {
    const char* what;
    OutputSettings settings;
    const char* picture;
    const char* texture;
    const char* in_error;
    const char* blocked;  // made a folder before the save, so that a rename fails
  } cases[] = {
      {"16-bit height in BMP", height, "wall.png", "out.bmp", "can't be written as .bmp", nullptr},
      {"16 bits in TGA", WithMapDepth(Square(), 16), "wall.png", "out.tga", "16-bit texture", nullptr},
      {"the height over the picture", height, "out_height.png", "out.png",
       "the height map '", nullptr},
      {"the occlusion map's place is a folder",
       WithMap(WithMap(height, MaterialMap::kNormal, true), MaterialMap::kOcclusion, true),
       "wall.png", "out.png", "out_ao.png", "out_ao.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string picture = WritePicture(dir.file(c.picture));
    // Taken before the save, so the last check can tell whether the picture was overwritten.
    const auto picture_bytes = test::ReadFileBytes(picture);
    if (c.blocked) std::filesystem::create_directory(dir.file(c.blocked));
    ScriptedEditorHost host;
    PreciseEditor editor(host, picture, kW, kH, kCorners);
    editor.SetSettings(c.settings);
    // The plan accepts all of these cases, so the refusal has to come from the save itself.
    ASSERT_TRUE(editor.plan().size.has_value()) << editor.plan().problem;
    host.save_answers = {dir.file(c.texture)};
    editor.Save();
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find(c.in_error), std::string::npos) << host.errors[0];
    EXPECT_TRUE(host.saved.empty());
    // A failed save must also end the saving state, not just report the error.
    EXPECT_FALSE(editor.saving());
    // Nothing but the picture (and the folder in the way) is there.
    std::vector<std::string> left = test::FilesIn(dir.path().string());
    // The expected list is the same when a folder blocks the way, so it relies on FilesIn leaving
    // folders out. In that case the texture and the other two maps must be gone as well.
    EXPECT_EQ(left, std::vector<std::string>{std::filesystem::path(c.picture).filename().string()});
    EXPECT_EQ(test::ReadFileBytes(picture), picture_bytes);
  }
}

}  // namespace
}  // namespace texcut
