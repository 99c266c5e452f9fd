/*
 * Tests how the finishing step and the material maps are stored in a corner file. Cuts built by
 * Cut are written, parsed and compared as a whole, so a field lost on the way shows as a
 * difference. Texts built by Version try older versions and wrong values, and a refusal must say
 * which field or combination is at fault. Both features need version 3, and a cut that uses
 * neither is written as version 2.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "app/corner_file.h"

namespace texcut {
namespace {

// The fixed fields get distinct values, with uneven corners and a fractional coordinate, so that
// comparing whole files after a round trip covers more than defaults.
CornerFile Cut(FinishOptions finish) {
  CornerFile f;
  f.program = "texcut-cli 9.9";
  f.picture = {"wall.jpg", 400, 300, std::string(64, 'b')};
  f.corners = Quad{{PointF{10.5, 8}, PointF{390, 14}, PointF{395, 299}, PointF{6, 290}}};
  f.size = SizeRequest{std::nullopt, std::nullopt, 512};
  f.output = "wall.png";
  f.finish = finish;
  return f;
}

// The corners are in pairs, the form versions 2 and 3 take; the version 1 test rewrites them in
// the finished text.
const std::string kBody =
    R"("picture": {"path": "p.jpg"}, "mapping": "projective", "corners": [[0,0],[9,0],[9,9],[0,9]], )"
    R"("size": "64", "output": {"path": "o.png"})";

// `more` goes between the version and the body, so unless empty it must end with a comma.
std::string Version(int v, const std::string& more = "") {
  return "{\"version\": " + std::to_string(v) + ", " + more + kBody + "}";
}

TEST(CornerFileFinish, RoundTripsTheLightAndLeavesItOutWhenThereIsNone) {
  // A light with no scale, a light with one, and no step at all. A scale of 0 means none was
  // given, so the first text must have a finish object but no light_scale.
  for (const FinishOptions& finish : {FinishOptions{LightMode::kFlat, 0}, FinishOptions{LightMode::kKeepColour, 96},
                                      FinishOptions{}}) {
    const CornerFile f = Cut(finish);
    for (bool one_line : {false, true}) {
      const std::string text = FormatCornerFile(f, one_line);
      EXPECT_EQ(text.find("\"finish\"") != std::string::npos, finish.any()) << text;
      EXPECT_EQ(text.find("light_scale") != std::string::npos, finish.light_scale > 0) << text;
      const auto parsed = ParseCornerFile(text);
      ASSERT_TRUE(std::holds_alternative<LoadedCornerFile>(parsed)) << std::get<std::string>(parsed);
      EXPECT_EQ(std::get<LoadedCornerFile>(parsed).file, f) << text;
      // Written at the oldest version that holds the cut.
      EXPECT_EQ(std::get<LoadedCornerFile>(parsed).version, finish.any() ? 3 : 2);
    }
  }
  const auto read = ParseCornerFile(Version(3, R"("finish": {"light": "flat", "light_scale": 40}, )"));
  ASSERT_TRUE(std::holds_alternative<LoadedCornerFile>(read)) << std::get<std::string>(read);
  EXPECT_EQ(std::get<LoadedCornerFile>(read).file.finish, (FinishOptions{LightMode::kFlat, 40}));
}

TEST(CornerFileFinish, OlderVersionsStillReadWithNoFinishingStep) {
  for (int v : {1, 2}) {
    std::string text = Version(v);
    // The 25 characters of the paired list give way to the eight plain numbers version 1 takes;
    // the count must match the searched text.
    if (v == 1) text.replace(text.find("[[0,0],[9,0],[9,9],[0,9]]"), 25, "[0,0,9,0,9,9,0,9]");
    const auto parsed = ParseCornerFile(text);
    ASSERT_TRUE(std::holds_alternative<LoadedCornerFile>(parsed)) << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<LoadedCornerFile>(parsed).version, v);
    EXPECT_FALSE(std::get<LoadedCornerFile>(parsed).file.finish.any());
    // Written again, it is a version 2 file of the same cut, which needs
    // nothing newer.
    const std::string again = FormatCornerFile(std::get<LoadedCornerFile>(parsed).file);
    EXPECT_NE(again.find("\"version\": 2"), std::string::npos) << again;
    EXPECT_EQ(again.find("finish"), std::string::npos) << again;
  }
}

TEST(CornerFileFinish, RefusesAWrongStepNamingTheField) {
  // Scale 3 sits just below the lowest allowed, 4, while 40.5 and "40" show that a fraction isn't
  // rounded and a quoted number isn't converted. A scale without a light is valid field by field,
  // so its message is about the pair. A repeated key is an error even when both values agree.
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {Version(2, R"("finish": {"light": "flat"}, )"), "finish: unknown field in version 2"},
      {Version(3, R"("finish": "flat", )"), "finish: must be an object"},
      {Version(3, R"("finish": {"light": "bright"}, )"), "finish.light: must be \"as-shot\""},
      {Version(3, R"("finish": {"light": 1}, )"), "finish.light: must be"},
      {Version(3, R"("finish": {"light": "flat", "light_scale": 3}, )"), "finish.light_scale: must be a whole number from 4"},
      {Version(3, R"("finish": {"light": "flat", "light_scale": 40.5}, )"), "finish.light_scale: must be a whole number"},
      {Version(3, R"("finish": {"light": "flat", "light_scale": "40"}, )"), "finish.light_scale: must be a whole number"},
      {Version(3, R"("finish": {"light_scale": 40}, )"), "a light scale needs a light"},
      {Version(3, R"("finish": {"light": "flat", "tile": "yes"}, )"), "finish.tile: must be true or false"},
      {Version(3, R"("finish": {"light": "flat", "tiles": true}, )"), "finish.tiles: unknown field"},
      {Version(3, R"("finish": {"light": "flat", "light": "flat"}, )"), "finish.light: given twice"},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseCornerFile(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
    EXPECT_NE(std::get<std::string>(parsed).find(c.message), std::string::npos)
        << c.text << "\n -> " << std::get<std::string>(parsed);
  }
  // This cut never passes through text: CheckCornerFile gets it directly and returns a reason when
  // it refuses. The same flat light round-trips above with the projective mapping.
  CornerFile classic = Cut(FinishOptions{LightMode::kFlat, 0});
  classic.mapping = CutMapping::kClassic;
  classic.corners = Quad{{PointF{0, 0}, PointF{512, 0}, PointF{512, 512}, PointF{0, 512}}};
  classic.photo = PhotoOptions{false, false};
  const auto why = CheckCornerFile(classic);
  ASSERT_TRUE(why);
  EXPECT_NE(why->find("projective mapping only"), std::string::npos) << *why;
}

TEST(CornerFileMaps, RoundTripsTheMapsAndTilingAndRefusesThemWhereTheyDoNotBelong) {
  // One output sets the maps and their options, one only a material path with a space in it, and
  // one nothing; the maps object must appear just when any() is true.
  MaterialOutput all;
  all.maps = {true, true, true};
  all.depth = 16;
  all.normal_y = NormalY::kDown;
  all.height_strength = 0.3;
  all.normal_strength = 4.5;
  MaterialOutput material_only;
  material_only.material = "sub dir/wall.gltf";
  for (const MaterialOutput& maps : {all, material_only, MaterialOutput{}}) {
    // Tiling alone, with the light as shot, is enough to need the finish object.
    CornerFile f = Cut(FinishOptions{LightMode::kAsShot, 0, true});
    f.maps = maps;
    const std::string text = FormatCornerFile(f);
    EXPECT_EQ(text.find("\"maps\"") != std::string::npos, maps.any()) << text;
    EXPECT_NE(text.find("\"tile\": true"), std::string::npos) << text;
    const auto parsed = ParseCornerFile(text);
    ASSERT_TRUE(std::holds_alternative<LoadedCornerFile>(parsed)) << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<LoadedCornerFile>(parsed).file, f) << text;
  }
  // A map listed twice is refused with the same message as an unknown one.
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {Version(2, R"("maps": {"make": ["height"]}, )"), "maps: unknown field in version 2"},
      {Version(3, R"("maps": ["height"], )"), "maps: must be an object"},
      {Version(3, R"("maps": {"make": ["bump"]}, )"), "maps.make: must list"},
      {Version(3, R"("maps": {"make": ["ao", "ao"]}, )"), "maps.make: must list"},
      {Version(3, R"("maps": {"make": ["ao"], "depth": 12}, )"), "maps.depth: must be 8 or 16"},
      {Version(3, R"("maps": {"make": ["normal"], "normal_y": "left"}, )"), "maps.normal_y: must be"},
      {Version(3, R"("maps": {"make": ["normal"], "normal_strength": -1}, )"), "maps.normal_strength: must be a number"},
      {Version(3, R"("maps": {"make": ["normal"], "shine": 1}, )"), "maps.shine: unknown field"},
      {Version(3, R"("maps": {"make": ["normal"], "material": ""}, )"), "maps.material: must be"},
      {Version(3, R"("maps": {"make": ["height"]}, )"), "a 16-bit height map can't be written as .bmp"},
  };
  for (Case& c : cases) {
    // Only the last case needs another output name, swapped in before parsing. It gives no depth,
    // yet the expected message speaks of 16 bits, so that is the depth when the field is absent.
    if (std::string(c.message).find(".bmp") != std::string::npos) c.text.replace(c.text.find("o.png"), 5, "o.bmp");
    const auto parsed = ParseCornerFile(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
    EXPECT_NE(std::get<std::string>(parsed).find(c.message), std::string::npos)
        << c.text << "\n -> " << std::get<std::string>(parsed);
  }
}

}  // namespace
}  // namespace texcut
