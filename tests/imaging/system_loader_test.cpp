#include "imaging/system_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace texcut {
namespace {

using test::DecodeWithImageMagick;
using test::FirstDifference;
using test::Fixture;
using test::Le16;
using test::Le32;
using test::ReadFileBytes;
using test::SetLe32;
using test::TestImage;
using test::ToRgb;
using test::WriteFileBytes;

// Paths of the files in a folder of the public suites, sorted.
std::vector<std::string> SuiteFiles(const std::string& folder) {
  std::vector<std::string> paths;
  for (const std::string& name : test::FilesIn(TestImage(folder))) {
    paths.push_back(TestImage(folder + "/" + name));
  }
  return paths;
}

// Where a picture's pixels first differ from a rule, or "".
std::string FirstMismatch(const SourceImage& image,
                          const std::function<std::uint32_t(int, int)>& expected) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.row(y)[x] != expected(x, y)) {
        std::ostringstream msg;
        msg << std::hex << "pixel (" << std::dec << x << "," << y << std::hex << ") is 0x"
            << image.row(y)[x] << ", expected 0x" << expected(x, y);
        return msg.str();
      }
    }
  }
  return "";
}

bool AllOpaqueBitsClear(const SourceImage& image) {
  const std::uint32_t* p = image.pixels();
  return std::all_of(p, p + static_cast<std::size_t>(image.width()) * image.height(),
                     [](std::uint32_t v) { return (v >> 24) == 0; });
}

// ---- bitmap files -------------------------------------------------------------

// Every good file of the suite shows what an independent decoder shows.
TEST(LoadBitmapFile, GoodSuiteFilesMatchAnIndependentDecoder) {
  const auto files = SuiteFiles("bmp/g");
  ASSERT_FALSE(files.empty());
  for (const auto& path : files) {
    SCOPED_TRACE(path);
    const auto image = LoadBitmapFile(path.c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->kind(), SourceKind::kBitmap);
    EXPECT_TRUE(AllOpaqueBitsClear(*image));
    const auto expected = DecodeWithImageMagick(path, "-alpha off");
    ASSERT_GT(expected.width, 0);
    EXPECT_EQ(FirstDifference(expected, ToRgb(*image)), "");
  }
}

// Bytes between the headers (or colour table) and the rows, which the header's
// offset skips, change nothing, whatever the header's kind.
TEST(LoadBitmapFile, GapBeforeTheRowsIsSkipped) {
  test::TempDir dir;
  for (const char* name :
       {"g/rgb16-565.bmp", "g/rgb16-565pal.bmp", "q/rgb32h52.bmp", "g/pal8v5.bmp", "g/pal8.bmp",
        "g/pal4.bmp", "g/pal8os2.bmp", "g/rgb24.bmp"}) {
    SCOPED_TRACE(name);
    const std::string original = TestImage(std::string("bmp/") + name);
    auto bytes = ReadFileBytes(original);
    ASSERT_GT(bytes.size(), 54u);
    const std::uint32_t offset = Le32(bytes, 10);
    bytes.insert(bytes.begin() + offset, 100, 0xEE);
    SetLe32(bytes, 10, offset + 100);
    const std::string gapped = dir.file("gapped.bmp");
    WriteFileBytes(gapped, bytes);

    const auto expected = LoadBitmapFile(original.c_str());
    const auto image = LoadBitmapFile(gapped.c_str());
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(FirstDifference(ToRgb(*expected), ToRgb(*image)), "");
  }
  // The suite's own file with a gap after its colour table.
  const auto twin = LoadBitmapFile(TestImage("bmp/g/pal8.bmp").c_str());
  const auto offs = LoadBitmapFile(TestImage("bmp/q/pal8offs.bmp").c_str());
  ASSERT_NE(twin, nullptr);
  ASSERT_NE(offs, nullptr);
  EXPECT_EQ(FirstDifference(ToRgb(*twin), ToRgb(*offs)), "");
}

// Bad and questionable files: refused, or loaded at the size their header gives.
TEST(LoadBitmapFile, BadAndQuestionableSuiteFilesLoadAtTheirSizeOrAreRefused) {
  for (const char* folder : {"bmp/b", "bmp/q"}) {
    const auto files = SuiteFiles(folder);
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
      SCOPED_TRACE(path);
      const auto image = LoadBitmapFile(path.c_str());
      if (!image) continue;
      const auto bytes = ReadFileBytes(path);
      ASSERT_GE(bytes.size(), 26u);
      const bool core = Le32(bytes, 14) == 12;
      const std::int32_t width =
          core ? std::int16_t(Le16(bytes, 18)) : std::int32_t(Le32(bytes, 18));
      const std::int32_t height =
          core ? std::int16_t(Le16(bytes, 20)) : std::int32_t(Le32(bytes, 22));
      EXPECT_EQ(image->width(), width);
      EXPECT_EQ(image->height(), height < 0 ? -height : height);
      EXPECT_TRUE(AllOpaqueBitsClear(*image));
    }
  }
}

// A cut file keeps the rows it has; the rows it lacks are black.
TEST(LoadBitmapFile, CutFileKeepsItsRowsAndTheRestIsBlack) {
  test::TempDir dir;
  const std::string original = TestImage("bmp/g/rgb24.bmp");
  auto bytes = ReadFileBytes(original);
  const std::uint32_t offset = Le32(bytes, 10);
  const auto full = LoadBitmapFile(original.c_str());
  ASSERT_NE(full, nullptr);
  const std::size_t row = (static_cast<std::size_t>(full->width()) * 3 + 3) / 4 * 4;
  const int kept = 20;  // rows run bottom-up in the file
  bytes.resize(offset + row * kept + row / 2);
  const std::string cut = dir.file("cut.bmp");
  WriteFileBytes(cut, bytes);

  const auto image = LoadBitmapFile(cut.c_str());
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->width(), full->width());
  ASSERT_EQ(image->height(), full->height());
  EXPECT_EQ(
      FirstMismatch(
          *image, [&](int x, int y) { return y >= full->height() - kept ? full->row(y)[x] : 0u; }),
      "");
}

// Files the bitmap loader must not take, and a header that asks for far more
// pixels than its file could hold.
TEST(LoadBitmapFile, RefusesWhatIsNotALoadableBitmap) {
  test::TempDir dir;
  WriteFileBytes(dir.file("empty.bmp"), {});
  WriteFileBytes(dir.file("text.bmp"), {'B', 'M', ' ', 'i', 's', ' ', 'a', 'l', 'l', '\n'});
  std::vector<std::uint8_t> huge(54 + 64, 0);
  huge[0] = 'B';
  huge[1] = 'M';
  SetLe32(huge, 10, 54);
  SetLe32(huge, 14, 40);
  SetLe32(huge, 18, 20000);
  SetLe32(huge, 22, 20000);
  huge[26] = 1;
  huge[28] = 24;
  WriteFileBytes(dir.file("huge.bmp"), huge);

  for (const std::string& path :
       {TestImage("png/basn2c08.png"), Fixture("ico/multi.ico"), Fixture("ico/picture.tga"),
        dir.file("empty.bmp"), dir.file("text.bmp"), dir.file("huge.bmp"), dir.file("missing.bmp"),
        dir.path().string(), std::string()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(LoadBitmapFile(path.c_str()), nullptr);
  }
  EXPECT_EQ(LoadBitmapFile(nullptr), nullptr);
}

// ---- icon files ---------------------------------------------------------------

constexpr std::uint32_t kOpaque = 0xFF000000;

struct IconCase {
  const char* fixture;
  int width;
  int height;
  std::function<std::uint32_t(int, int)> pixel;
};

std::uint32_t Rgb(int r, int g, int b) {
  return std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
}

// The fixtures' pixel rules are those of tests/fixtures/ico/make.sh.
const IconCase kIconCases[] = {
    // 16, 48 and 32 pixels square: the 48 one, red over a transparent half.
    {"multi.ico", 48, 48, [](int, int y) { return y < 24 ? kOpaque | Rgb(255, 0, 0) : 0u; }},
    // A 48x48 4-bit image beats a 32x32 32-bit one (which has more bytes) and
    // a 48x48 1-bit one; its mask hides the left eight columns.
    {"depth.ico", 48, 48,
     [](int x, int y) {
       const int i = (x + y) % 16;
       return (x < 8 ? 0u : kOpaque) | Rgb(16 * i, 255 - 16 * i, 128);
     }},
    // A cursor whose one-bit image is blue and yellow, not black and white.
    {"mono.cur", 24, 16,
     [](int x, int y) {
       return (y < 2 ? 0u : kOpaque) | ((x / 3 + y) % 2 ? Rgb(255, 255, 0) : Rgb(0, 0, 255));
     }},
    // A 32-bit image with no alpha at all takes its transparency from the mask.
    {"noalpha.ico", 16, 16,
     [](int x, int y) { return (x >= y ? 0u : kOpaque) | Rgb(200, 16 * y, 16 * x); }},
    // A short colour table: an index beyond it is black.
    {"pal8.ico", 20, 20,
     [](int x, int y) {
       static const std::uint32_t table[] = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)};
       return kOpaque | (x == y ? 0u : table[(x + 2 * y) % 3]);
     }},
    // The 256x256 image is stored as PNG and passed over for the 32x32 bitmap.
    {"pngentry.ico", 32, 32, [](int, int) { return kOpaque | Rgb(0, 0, 255); }},
};

TEST(LoadIconFile, TakesTheLargestDeepestImageWithItsTransparency) {
  for (const auto& c : kIconCases) {
    SCOPED_TRACE(c.fixture);
    const auto icon = LoadIconFile(Fixture(std::string("ico/") + c.fixture).c_str());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->kind(), SourceKind::kIcon);
    ASSERT_EQ(icon->width(), c.width);
    ASSERT_EQ(icon->height(), c.height);
    EXPECT_EQ(FirstMismatch(*icon, c.pixel), "");
  }
}

// An image cut short is passed over for the largest complete one; with none
// complete the file is refused.
TEST(LoadIconFile, PassesOverImagesCutShort) {
  test::TempDir dir;
  const auto bytes = ReadFileBytes(Fixture("ico/multi.ico"));
  ASSERT_EQ(bytes[4], 3);
  const std::size_t image16_end = Le32(bytes, 6 + 12) + Le32(bytes, 6 + 8);  // first in file
  const std::string cut = dir.file("cut.ico");

  WriteFileBytes(cut, {bytes.begin(), bytes.begin() + image16_end + 100});
  const auto icon = LoadIconFile(cut.c_str());
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->width(), 16);
  EXPECT_EQ(icon->row(0)[0], kOpaque | Rgb(0, 0, 255));

  WriteFileBytes(cut, {bytes.begin(), bytes.begin() + image16_end - 1});
  EXPECT_EQ(LoadIconFile(cut.c_str()), nullptr);
}

// Every picture that is not a bitmap is offered as an icon first, so anything
// else must be refused.
TEST(LoadIconFile, RefusesWhatIsNotAnIcon) {
  test::TempDir dir;
  WriteFileBytes(dir.file("empty.ico"), {});
  WriteFileBytes(dir.file("text.ico"), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'c', 'o', 'n'});
  // A TGA header with a colour map whose fields read as a cursor directory of
  // one entry.
  std::vector<std::uint8_t> tga(18 + 3 * 16 + 64, 0x40);
  const std::uint8_t head[] = {0, 0, 2, 0, 1, 0, 0, 24, 0, 0, 0, 0, 4, 0, 4, 0, 24, 0};
  std::copy(std::begin(head), std::end(head), tga.begin());
  WriteFileBytes(dir.file("colourmap.tga"), tga);

  for (const std::string& path :
       {TestImage("png/basn2c08.png"), TestImage("bmp/g/rgb24.bmp"), Fixture("ico/picture.tga"),
        dir.file("colourmap.tga"), dir.file("empty.ico"), dir.file("text.ico"),
        dir.file("missing.ico"), dir.path().string(), std::string()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(LoadIconFile(path.c_str()), nullptr);
  }
  EXPECT_EQ(LoadIconFile(nullptr), nullptr);
}

}  // namespace
}  // namespace texcut
