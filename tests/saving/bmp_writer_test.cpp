/*
 * Checks the writer that turns a view of pixel memory into a 24-bit BMP file. Most tests build a
 * surface with known colours, write it into a temporary folder, then read the file back and
 * compare headers, rows and padding byte by byte. One test calls the row conversion alone on a
 * buffer, without a file. The failure tests look at the folder as well as the return value, since
 * a refused or broken write must leave it as it was.
 */
#include "saving/bmp_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "tests/support/test_support.h"

namespace texcut {
namespace {

using test::Le32;
using test::ReadFileBytes;
using test::TempDir;

// A surface of `depth` bits whose pixel (x, y) has the colour Pattern(x, y).
struct TestSurface {
  std::int32_t width, height;
  int depth;
  // Must stay declared before bytes: members are initialised in declaration order, and the size of
  // bytes is computed from pitch.
  std::ptrdiff_t pitch;
  std::vector<std::uint8_t> bytes;

  // The depth is in whole bytes, 24 or 32 bits. A 6 x 2 surface of 32 bits with 8 extra bytes has
  // a pitch of 24 + 8 = 32 and 64 bytes in all. The 0xEE fill makes the slack non-zero, so slack
  // copied into the file's padding would be noticed.
  TestSurface(std::int32_t w, std::int32_t h, int d, std::ptrdiff_t extra_pitch = 0)
      : width(w), height(h), depth(d), pitch(w * (d / 8) + extra_pitch),
        bytes(static_cast<std::size_t>(pitch) * h, 0xEE) {}

  // Blue depends on x, green on y and red on both, so swapped channels or misplaced rows and
  // columns give wrong values. Pixel (3, 1) is 22, 15, 23.
  static std::array<std::uint8_t, 3> Pattern(int x, int y) {  // blue, green, red
    return {static_cast<std::uint8_t>(x * 7 + 1), static_cast<std::uint8_t>(y * 13 + 2),
            static_cast<std::uint8_t>((x + y) * 5 + 3)};
  }
  void FillPattern() {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = bytes.data() + y * pitch + x * (depth / 8);
        const auto c = Pattern(x, y);
        std::memcpy(p, c.data(), 3);
        if (depth == 32) p[3] = 0x99;  // the unused byte must not reach the file
      }
    }
  }
  // The view points into bytes, so it is good only while this surface lives. The pixel query is
  // left empty because 24 and 32 bit surfaces are read straight from memory.
  SurfaceView view() const { return {bytes.data(), width, height, pitch, depth, {}}; }
};

TEST(BmpWriter, HeadersAreTheFixed54Bytes) {
  TempDir dir;
  TestSurface s(64, 64, 32);
  s.FillPattern();
  ASSERT_EQ(WriteSurfaceBmp(s.view(), dir.file("a.bmp").c_str()), 1);
  const auto b = ReadFileBytes(dir.file("a.bmp"));
  ASSERT_EQ(b.size(), 12342u);
  // Numbers are stored low byte first: the file size 12,342 is 0x3036 and appears as 0x36, 0x30.
  // The 54 further on is the offset at which the pixel rows begin.
  const std::vector<std::uint8_t> expected = {
      'B', 'M', 0x36, 0x30, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,   // file header
      40, 0, 0, 0, 64, 0, 0, 0, 64, 0, 0, 0, 1, 0, 24, 0,    // size, width, height, planes, bpp
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,        // compression .. vertical res
      0, 0, 0, 0, 0, 0, 0, 0};                               // colours used, important
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 54), expected);
}

struct Layout {
  std::int32_t width, height;
  int depth;
  std::ptrdiff_t extra_pitch;
};

class BmpLayout : public ::testing::TestWithParam<Layout> {};

// Rows bottom-up, blue-green-red, zero padding to the stride; the size field
// matches the file; the surface's pitch (with slack at the row ends) is honoured.
TEST_P(BmpLayout, RowsArePaddedAndStoredBottomUp) {
  const Layout l = GetParam();
  TempDir dir;
  TestSurface s(l.width, l.height, l.depth, l.extra_pitch);
  s.FillPattern();
  const std::string path = dir.file("out.bmp");
  ASSERT_EQ(WriteSurfaceBmp(s.view(), path.c_str()), 1);
  const auto b = ReadFileBytes(path);
  // Adding width modulo 4 to 3 × width always reaches a multiple of 4, because the sum leaves the
  // same remainder as 4 × width. Width 5 gives 15 + 1 = 16, width 6 gives 18 + 2 = 20 and width 7
  // gives 21 + 3 = 24.
  const std::size_t stride = 3 * l.width + l.width % 4;
  ASSERT_EQ(stride % 4, 0u);
  ASSERT_EQ(b.size(), 54 + stride * l.height);
  EXPECT_EQ(Le32(b, 2), b.size());
  EXPECT_EQ(Le32(b, 18), static_cast<std::uint32_t>(l.width));
  EXPECT_EQ(Le32(b, 22), static_cast<std::uint32_t>(l.height));
  for (int r = 0; r < l.height; ++r) {
    const std::uint8_t* row = &b[54 + r * stride];
    // File row 0 is the surface's bottom row: with a height of 3, r = 0 reads y = 2.
    const int y = l.height - 1 - r;
    for (int x = 0; x < l.width; ++x) {
      const auto c = TestSurface::Pattern(x, y);
      ASSERT_EQ(row[3 * x], c[0]) << "x " << x << " y " << y;
      ASSERT_EQ(row[3 * x + 1], c[1]) << "x " << x << " y " << y;
      ASSERT_EQ(row[3 * x + 2], c[2]) << "x " << x << " y " << y;
    }
    for (std::size_t p = 3 * l.width; p < stride; ++p) ASSERT_EQ(row[p], 0) << "pad, row " << r;
  }
}

// The widths leave remainders 0, 1, 2 and 3 when divided by 4, so every padding length occurs,
// with and without slack in the surface's pitch.
INSTANTIATE_TEST_SUITE_P(Shapes, BmpLayout,
                         ::testing::Values(Layout{64, 64, 32, 0}, Layout{5, 3, 32, 0},
                                           Layout{6, 2, 32, 8}, Layout{7, 4, 24, 3},
                                           Layout{1, 1, 24, 0}, Layout{3, 5, 32, 4}),
                         [](const auto& info) {
                           const Layout& l = info.param;
                           // Test names may hold only letters, digits and underscores and must be
                           // unique; the third shape becomes 6x2_depth32_slack8.
                           return std::to_string(l.width) + "x" + std::to_string(l.height) +
                                  "_depth" + std::to_string(l.depth) + "_slack" +
                                  std::to_string(l.extra_pitch);
                         });

// Another decoder reads what we wrote as the same picture.
TEST(BmpWriter, ImageMagickReadsTheSamePixels) {
  TempDir dir;
  TestSurface s(13, 6, 32);
  s.FillPattern();
  ASSERT_EQ(WriteSurfaceBmp(s.view(), dir.file("p.bmp").c_str()), 1);
  const test::RgbImage got = test::DecodeWithImageMagick(dir.file("p.bmp"));
  ASSERT_EQ(got.width, 13);
  ASSERT_EQ(got.height, 6);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 13; ++x) {
      const auto c = TestSurface::Pattern(x, y);
      // The decoded picture lists red first while Pattern lists blue first, hence the crossed
      // indices.
      EXPECT_EQ(got.at(x, y)[0], c[2]);
      EXPECT_EQ(got.at(x, y)[1], c[1]);
      EXPECT_EQ(got.at(x, y)[2], c[0]);
    }
  }
}

TEST(BmpWriter, Depth16ExpandsWithoutFillingLowBits) {
  // 5-6-5 words: white, pure red, pure green, pure blue, r1 g2 b3.
  const std::uint16_t words[] = {0xFFFF, 0xF800, 0x07E0, 0x001F, (1 << 11) | (2 << 5) | 3};
  // Listed as blue, green, red. The last word has red 1, green 2 and blue 3, which shift up to 8,
  // 8 and 24; full channels stop at 248 or 252 because the low bits stay zero.
  const std::uint8_t expected[][3] = {
      {248, 252, 248}, {0, 0, 248}, {0, 252, 0}, {248, 0, 0}, {24, 8, 8}};
  TempDir dir;
  std::vector<std::uint8_t> px(sizeof words);
  // Copied as memory, so the words keep the machine's own byte order, as they would in a real
  // surface.
  std::memcpy(px.data(), words, sizeof words);
  SurfaceView v{px.data(), 5, 1, static_cast<std::ptrdiff_t>(px.size()), 16, {}};
  ASSERT_EQ(WriteSurfaceBmp(v, dir.file("w.bmp").c_str()), 1);
  const auto b = ReadFileBytes(dir.file("w.bmp"));
  ASSERT_EQ(b.size(), 54u + 16u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(b[54 + 3 * i], expected[i][0]) << i;
    EXPECT_EQ(b[54 + 3 * i + 1], expected[i][1]) << i;
    EXPECT_EQ(b[54 + 3 * i + 2], expected[i][2]) << i;
  }
  EXPECT_EQ(b[54 + 15], 0);
}

TEST(BmpWriter, OtherDepthsReadThroughPixelQueries) {
  std::vector<std::pair<int, int>> asked;
  // There is no pixel memory at all, so every colour has to come from this query. Pixel (1, 1)
  // answers 0x00102041, which is written as 0x10, 0x20, 0x41.
  SurfaceView v{nullptr, 2, 2, 0, 8, [&](std::int32_t x, std::int32_t y) {
                  asked.emplace_back(x, y);
                  return std::uint32_t(0x00102030 + (x << 4) + y);  // 0x00BBGGRR
                }};
  // The non-zero fill shows that the two pad bytes of each 8-byte row are really written as zeros
  // and not just skipped.
  std::vector<std::uint8_t> buffer(16, 0xAA);
  ASSERT_EQ(ReadSpritePixels(v, buffer.data()), 1);
  // Bottom row (y = 1) first; colour 0x00BBGGRR written blue, green, red.
  const std::vector<std::uint8_t> expected = {0x10, 0x20, 0x31, 0x10, 0x20, 0x41, 0, 0,
                                              0x10, 0x20, 0x30, 0x10, 0x20, 0x40, 0, 0};
  EXPECT_EQ(buffer, expected);
  // Four pixels, four queries: none is asked for twice.
  EXPECT_EQ(asked.size(), 4u);

  v.get_pixel = nullptr;  // nothing to read such a surface with
  EXPECT_EQ(ReadSpritePixels(v, buffer.data()), 0);
}

TEST(BmpWriter, RefusalsCreateNoFile) {
  TempDir dir;
  TestSurface s(4, 4, 32);
  EXPECT_EQ(WriteSurfaceBmp(s.view(), nullptr), 0);
  EXPECT_EQ(WriteSurfaceBmp(s.view(), ""), 0);
  // At 12 bits, without pixel memory or a query, there is no way to read this surface.
  SurfaceView unreadable{nullptr, 4, 4, 0, 12, {}};
  EXPECT_EQ(WriteSurfaceBmp(unreadable, dir.file("x.bmp").c_str()), 0);
  // A missing folder is not created on the way; the emptiness check below covers this too.
  EXPECT_EQ(WriteSurfaceBmp(s.view(), dir.file("no/such/folder/x.bmp").c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(BmpWriter, ReplacesAnExistingFileWhole) {
  TempDir dir;
  const std::string path = dir.file("old.bmp");
  // The old file is far longer than the new one of 246 bytes, so any leftover tail would show in
  // the size.
  test::WriteFileBytes(path, std::vector<std::uint8_t>(100000, 7));
  TestSurface s(8, 8, 32);
  s.FillPattern();
  ASSERT_EQ(WriteSurfaceBmp(s.view(), path.c_str()), 1);
  EXPECT_EQ(ReadFileBytes(path).size(), 54u + 24u * 8u);
  // Nothing but the target is left in the folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

// A write that fails part-way (here: the file size limit) reports 0, leaves
// the existing file as it was and leaves no partial file behind.
TEST(BmpWriter, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.file("keep.bmp");
  const std::vector<std::uint8_t> old(300, 42);
  test::WriteFileBytes(path, old);
  TestSurface s(64, 64, 32);
  s.FillPattern();

  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process when a write passes the size limit. Ignored, it lets
  // the write fail with an error that the writer can report.
  auto* old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // 4096 bytes is less than the 12,342 the picture needs, so the write starts and then fails. Only
  // the soft limit is lowered, which lets the process raise it again afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int result = WriteSurfaceBmp(s.view(), path.c_str());
  // The limit and the handler are put back before anything is checked, so a failed check cannot
  // leave them in force for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);

  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFileBytes(path), old);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(BmpWriter, TargetThatIsAFolderIsRefused) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "sub");
  TestSurface s(4, 4, 32);
  EXPECT_EQ(WriteSurfaceBmp(s.view(), dir.file("sub").c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "sub"));
  // Counting the entries also catches a temporary file left beside the folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(BmpWriter, LargestTextureFileSize) {
  TempDir dir;
  TestSurface s(4096, 4096, 32);
  ASSERT_EQ(WriteSurfaceBmp(s.view(), dir.file("big.bmp").c_str()), 1);
  // Rows are 4096 × 3 = 12,288 bytes with no padding; 4096 of them make 50,331,648, plus 54 for
  // the headers. Only the size matters, so the pattern is not filled in.
  EXPECT_EQ(std::filesystem::file_size(dir.file("big.bmp")), 50331702u);
}

}  // namespace
}  // namespace texcut
