/*
 * Checks the corner file format both as text and as a file on disk. Cuts built in memory go
 * through FormatCornerFile and ParseCornerFile and must come back equal, an old layout must load
 * as the same cut, and faulty documents must yield an error string that names the fault.
 * SaveCornerFile and LoadCornerFile are then tried on real paths in a temporary folder, including
 * paths that are not plain files. The tests share no state beyond the Projective helper, which
 * returns a fresh value at each call.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <variant>

#include "app/corner_file.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

// A valid projective cut that sets neither size, aspect nor photo options, so each test changes
// just what it is about.
CornerFile Projective() {
  CornerFile f;
  f.program = "texcut-cli 9.9";
  f.picture = {"photos/wall one.jpg", 4000, 3000, std::string(64, 'a')};
  // The coordinates need different precision: 60.0000001 written with six decimals would come back
  // as 60 and fail the equality check.
  f.corners = Quad{{PointF{120.25, 80.5}, PointF{3900.125, 140}, PointF{3950, 2990.75},
                    PointF{60.0000001, 2900}}};
  f.output = "out/wall.png";
  return f;
}

TEST(CornerFile, RoundTripsEveryKindOfCut) {
  CornerFile fixed = Projective();
  // The cases cover three shapes of size request: the third member alone, the first alone, and the
  // first two together.
  fixed.size = SizeRequest{std::nullopt, std::nullopt, 1024};
  fixed.aspect = AspectRule::kFixed;
  // 4/3 has no finite decimal form, so the ratio survives only if the text carries enough digits
  // to restore the same double.
  fixed.ratio = 4.0 / 3.0;
  CornerFile auto_wide = Projective();
  auto_wide.size = SizeRequest{2048, std::nullopt, std::nullopt};
  // An automatic aspect goes with one given side. Together with both sides, as in "64x48", the
  // refusal test expects an error.
  auto_wide.aspect = AspectRule::kAuto;
  // The upper-case ending checks that the output type is recognised whatever its case.
  auto_wide.output = "wall.TGA";
  CornerFile both_sides = Projective();
  both_sides.size = SizeRequest{640, 480, std::nullopt};
  both_sides.picture.sha256.clear();
  // With the digest cleared and both dimensions 0, this is a picture of which only the path is
  // known, and it must still load.
  both_sides.picture.width = both_sides.picture.height = 0;
  // The two flags differ, so swapping them on the way out or in would show.
  both_sides.photo = PhotoOptions{false, true};
  CornerFile classic;
  classic.mapping = CutMapping::kClassic;
  classic.picture.path = "/abs/photo.tga";
  // Classic corners are whole numbers whose upper bound goes with the size: 512 is accepted here
  // at size 512, while the refusal test, which gives no size, is told 0 to 256.
  classic.corners = Quad{{PointF{0, 3}, PointF{512, 0}, PointF{500, 512}, PointF{7, 480}}};
  classic.size = SizeRequest{std::nullopt, std::nullopt, 512};
  classic.texture = OutputSize{1024, 768};
  classic.output = "texture";  // the classic cut takes any name and writes BMP
  classic.photo = PhotoOptions{false, false};

  for (const CornerFile& f : {fixed, auto_wide, both_sides, classic}) {
    for (bool one_line : {false, true}) {
      const std::string text = FormatCornerFile(f, one_line);
      // The one-line form has its first newline as its last character: in a text of 100 characters
      // it sits at index 99. The other form must have an earlier newline, so both layouts are
      // checked by one comparison.
      EXPECT_EQ(one_line, text.find('\n') == text.size() - 1) << text;
      const auto parsed = ParseCornerFile(text);
      ASSERT_TRUE(std::holds_alternative<LoadedCornerFile>(parsed))
          << std::get<std::string>(parsed) << "\n" << text;
      EXPECT_EQ(std::get<LoadedCornerFile>(parsed).file, f) << text;
      EXPECT_EQ(std::get<LoadedCornerFile>(parsed).version, kCornerFileVersion);
    }
  }

  test::TempDir dir;
  std::string why;
  ASSERT_TRUE(SaveCornerFile(fixed, dir.file("a.texcut.json"), &why)) << why;
  const auto loaded = LoadCornerFile(dir.file("a.texcut.json"));
  ASSERT_TRUE(std::holds_alternative<LoadedCornerFile>(loaded));
  EXPECT_EQ(std::get<LoadedCornerFile>(loaded).file, fixed);
  // Saving does not create missing folders. The reason must reach the caller through the string,
  // in the system's own wording.
  EXPECT_FALSE(SaveCornerFile(fixed, dir.file("no/such/folder/a.texcut.json"), &why));
  EXPECT_NE(why.find("No such file"), std::string::npos) << why;
}

TEST(CornerFile, AVersionOneFileLoadsAsTheSameCut) {
  // The first layout: the corners as one flat list, no orientation or colour.
  const std::string v1 = R"({"version": 1, "picture": {"path": "p.jpg", "width": 40,
    "height": 30}, "mapping": "projective", "corners": [1, 2, 39, 2.5, 38, 29, 0, 28],
    "size": "64x", "aspect": "auto", "output": {"path": "p.png", "format": "png"}})";
  const auto parsed = ParseCornerFile(v1);
  ASSERT_TRUE(std::holds_alternative<LoadedCornerFile>(parsed)) << std::get<std::string>(parsed);
  const LoadedCornerFile& loaded = std::get<LoadedCornerFile>(parsed);
  // The version reported is the one the file declared, not the one it would be written with now.
  EXPECT_EQ(loaded.version, 1);
  EXPECT_EQ(loaded.file.corners,
            (Quad{{PointF{1, 2}, PointF{39, 2.5}, PointF{38, 29}, PointF{0, 28}}}));
  // The "x" with nothing after it means that only the width is given, leaving the height to the
  // automatic aspect.
  EXPECT_EQ(loaded.file.size.width, 64);
  EXPECT_EQ(loaded.file.aspect, AspectRule::kAuto);
  // Its cuts took the pixels as stored, before orientation and colour were honoured.
  EXPECT_EQ(loaded.file.photo, (PhotoOptions{false, false}));
  // Written again, it is a current file of the same cut.
  const auto again = ParseCornerFile(FormatCornerFile(loaded.file));
  ASSERT_TRUE(std::holds_alternative<LoadedCornerFile>(again));
  // The cut itself does not remember that it came from version 1, so formatting it picks the
  // current layout.
  EXPECT_EQ(std::get<LoadedCornerFile>(again).version, kCornerFileVersion);
  EXPECT_EQ(std::get<LoadedCornerFile>(again).file, loaded.file);
}

TEST(CornerFile, RefusesWhatIsNotACutNamingTheField) {
  // The three pieces join into a document: the head and the corners end in a comma, the output
  // does not, and each case adds the closing brace. A case thus replaces or inserts one piece and
  // leaves the rest valid.
  const std::string head = R"({"version": 2, "picture": {"path": "p.jpg"}, )";
  const std::string quad = R"("corners": [[0,0],[10,0],[10,10],[0,10]], )";
  const std::string out = R"("output": {"path": "p.png"})";
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"{", "not valid JSON"},
      {"[]", "document: must be a JSON object"},
      {R"({"version": 4})", "newer than this program reads"},
      {R"({"version": "2"})", "version: must be a whole number"},
      {head + R"("mapping": "projective", )" + out + "}", "corners: missing"},
      {head + R"("mapping": "affine", )" + quad + out + "}", "mapping: must be"},
      {head + R"("mapping": "projective", "sise": "64", )" + quad + out + "}", "sise: unknown"},
      {head + R"("mapping": "projective", "corners": [[0,0],[10,0],[10,10]], )" + out + "}",
       "corners: must hold four"},
      {head + R"("mapping": "projective", "corners": [[0,0],[10,0],[0,10],[10,10]], )" + out + "}",
       "crosses itself"},
      {head + R"("mapping": "projective", "size": "0", )" + quad + out + "}", "size: must be"},
      {head + R"("mapping": "projective", "size": "64x48", "aspect": "auto", )" + quad + out + "}",
       "give one side only"},
      {head + R"("mapping": "projective", "orientation": "sideways", )" + quad + out + "}",
       "orientation: must be \"exif\" or \"none\""},
      {head + R"("mapping": "classic", "colour": "srgb", )" + quad + out + "}",
       "the classic mapping takes the picture as stored"},
      {head + R"("mapping": "projective", )" + quad + R"("output": {"path": "p.jpg"}})",
       "unknown output type"},
      {head + R"("mapping": "projective", )" + quad + R"("output": {"path": "p.png", "format": "tga"}})",
       "output.format"},
      {R"({"version": 2, "picture": {"path": "p.jpg", "sha256": "ABC"}, "mapping": "projective", )" +
           quad + out + "}",
       "picture.sha256"},
      {head + R"("mapping": "classic", "size": "100", )" + quad + out + "}",
       "the classic mapping takes 64, 128"},
      {head + R"("mapping": "classic", "corners": [[0,0],[10.5,0],[10,10],[0,10]], )" + out + "}",
       "whole numbers, each 0 to 256"},
      {head + R"("mapping": "classic", "aspect": "auto", )" + quad + out + "}",
       "aspect applies to the projective mapping only"},
      {R"({"version": 1, "picture": {"path": "p.jpg"}, "mapping": "projective", "colour": "srgb", )"
       R"("corners": [0,0,10,0,10,10,0,10], )" + out + "}",
       "colour: unknown field in version 1"},
      // A key given twice: the library would keep the last.
      {head + R"("mapping": "projective", )" + quad + out + R"(, "mapping": "classic"})",
       "mapping: given twice"},
      {R"({"version": 2, "picture": {"path": "p.jpg", "path": "q.jpg"}, "mapping": "projective", )" +
           quad + out + "}",
       "picture.path: given twice"},
      {head + R"("mapping": "projective", )" + quad +
           R"("output": {"path": "a.png", "format": "png", "path": "b.png"}})",
       "output.path: given twice"},
      // A NUL ends the name for the file system, not for the checks.
      {head + R"("mapping": "projective", )" + quad + R"("output": {"path": "o.png\u0000.bmp"}})",
       "output.path: must not hold a NUL character"},
      {R"({"version": 2, "picture": {"path": "p.jpg\u0000"}, "mapping": "projective", )" + quad +
           out + "}",
       "picture.path: must not hold a NUL character"},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseCornerFile(c.text);
    // Stops at the first document wrongly accepted, as reading the error string from a loaded
    // result would throw.
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
    EXPECT_NE(std::get<std::string>(parsed).find(c.message), std::string::npos)
        << c.text << "\n -> " << std::get<std::string>(parsed);
  }
}

TEST(CornerFile, LoadsOnlyARegularFileOfACornerFilesSize) {
  test::TempDir dir;
  const std::string good = dir.file("good.texcut.json");
  CornerFile f = Projective();
  std::string why;
  ASSERT_TRUE(SaveCornerFile(f, good, &why)) << why;
  // A file far past the bound, without its bytes on the disk.
  const std::string huge = dir.file("huge.texcut.json");
  // Starting from a copy of a good file means the content begins validly, so the size is what gets
  // it refused.
  std::filesystem::copy_file(good, huge);
  // The length is 3 GiB, or 3221225472 bytes, which is also past the range of a signed 32-bit
  // integer. The wide type is needed because 3 << 30 does not fit in an int.
  std::filesystem::resize_file(huge, std::uintmax_t{3} << 30);
  const std::string fifo = dir.file("fifo.texcut.json");
  // Nothing ever writes to this pipe, so a loader that opened it for reading in the ordinary way
  // would block and hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    bool loads;
    // Tells a file that could not be opened from one that was reached but refused for its kind or
    // size; only the missing file sets it.
    bool unreadable;
    const char* message;
  } cases[] = {
      {good, true, false, ""},
      {dir.file("none.texcut.json"), false, true, "can't open"},
      {huge, false, false, "larger than a corner file may be (4 MiB)"},
      {"/dev/zero", false, false, "not a regular file"},
      {fifo, false, false, "not a regular file"},  // refused, not waited on
      {dir.path().string(), false, false, "not a regular file"},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so the check passes only if LoadCornerFile
    // sets the flag itself, on success as well as on failure.
    bool unreadable = !c.unreadable;
    const auto loaded = LoadCornerFile(c.path, &unreadable);
    EXPECT_EQ(std::holds_alternative<LoadedCornerFile>(loaded), c.loads) << c.path;
    EXPECT_EQ(unreadable, c.unreadable) << c.path;
    if (const auto* message = std::get_if<std::string>(&loaded)) {
      EXPECT_NE(message->find(c.message), std::string::npos) << c.path << ": " << *message;
    }
  }
}

}  // namespace
}  // namespace texcut
