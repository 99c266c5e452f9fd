#include "app/extraction.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "saving/bmp_writer.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

using test::TempDir;

// A picture whose every pixel tells where it came from.
std::uint32_t PatternAt(std::int32_t x, std::int32_t y) {
  return static_cast<std::uint32_t>((x * 37 + 11) & 0xFF) << 16 |
         static_cast<std::uint32_t>((y * 53 + 7) & 0xFF) << 8 |
         static_cast<std::uint32_t>(((x ^ y) * 29 + 101) & 0xFF);
}

// Writes a side x side pattern picture as a BMP file.
std::string WritePattern(const TempDir& dir, std::int32_t side) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(side) * side);
  for (std::int32_t y = 0; y < side; ++y) {
    for (std::int32_t x = 0; x < side; ++x) pixels[y * side + x] = PatternAt(x, y);
  }
  const std::string path = dir.file("pattern.bmp");
  const SurfaceView view{reinterpret_cast<const std::uint8_t*>(pixels.data()), side, side,
                         static_cast<std::ptrdiff_t>(side) * 4, 32, {}};
  EXPECT_EQ(WriteSurfaceBmp(view, path.c_str()), 1);
  return path;
}

// The 0x00RRGGBB pixel (x, y) of a 24-bit bottom-up BMP file.
std::uint32_t BmpPixel(const std::vector<std::uint8_t>& file, std::int32_t x, std::int32_t y) {
  const std::int32_t w = static_cast<std::int32_t>(test::Le32(file, 18));
  const std::int32_t h = static_cast<std::int32_t>(test::Le32(file, 22));
  const std::size_t stride = 3 * w + w % 4;
  const std::uint8_t* p = &file[54 + (h - 1 - y) * stride + 3 * x];
  return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

struct Case {
  const char* name;
  std::int32_t n;
  std::int32_t texture;  // the picture and the texture are texture x texture
  CornerSet corners;
  // Picture pixel expected at output (i, j).
  std::array<std::int32_t, 2> (*source)(std::int32_t i, std::int32_t j, std::int32_t n);
};

class Extraction : public ::testing::TestWithParam<Case> {};

// With the texture twice the output size every pixel step covers two texels,
// so each output pixel takes exactly one texel: the mapping shows plainly.
TEST_P(Extraction, OutputPixelsComeFromTheMarkedRegion) {
  const Case& c = GetParam();
  TempDir dir;
  ExtractionJob job;
  job.input = WritePattern(dir, c.texture);
  job.output = dir.file("out.bmp");
  job.size = c.n;
  job.corners = c.corners;
  job.texture = TextureDimensions{c.texture, c.texture};
  ASSERT_EQ(RunExtraction(job), ExtractionStatus::kOk);
  const auto file = test::ReadFileBytes(job.output);
  ASSERT_EQ(file.size(), 54u + static_cast<std::size_t>(c.n) * c.n * 3);
  for (std::int32_t j = 0; j < c.n; ++j) {
    for (std::int32_t i = 0; i < c.n; ++i) {
      const auto [sx, sy] = c.source(i, j, c.n);
      ASSERT_EQ(BmpPixel(file, i, j), PatternAt(sx, sy)) << "output (" << i << "," << j << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corners, Extraction,
    ::testing::Values(
        // The whole picture, scaled down to N x N.
        Case{"whole", 64, 128, {{0, 0}, {64, 0}, {64, 64}, {0, 64}},
             [](std::int32_t i, std::int32_t j, std::int32_t) { return std::array{2 * i, 2 * j}; }},
        // The starting square: the picture's centre, from a quarter to three
        // quarters of its width and height.
        Case{"initial", 64, 256, InitialCornerSet(64),
             [](std::int32_t i, std::int32_t j, std::int32_t) {
               return std::array{64 + 2 * i, 64 + 2 * j};
             }},
        // P1 and P2 swapped (and P3, P4): a mirrored result; column 0 takes
        // texture coordinate 1, which wraps to the left edge.
        Case{"mirrored", 64, 128, {{64, 0}, {0, 0}, {0, 64}, {64, 64}},
             [](std::int32_t i, std::int32_t j, std::int32_t) {
               return std::array{(128 - 2 * i) % 128, 2 * j};
             }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Extraction, ReportsWhatWentWrong) {
  TempDir dir;
  ExtractionJob job;
  job.input = dir.file("missing.png");
  job.output = dir.file("out.bmp");
  EXPECT_EQ(RunExtraction(job), ExtractionStatus::kCannotLoad);
  job.input = WritePattern(dir, 16);
  job.output = dir.file("no/such/folder/out.bmp");
  EXPECT_EQ(RunExtraction(job), ExtractionStatus::kCannotWrite);
  job.output = dir.file("out.bmp");
  job.size = 64;
  job.texture = TextureDimensions{7, 5};  // odd sizes are fine
  EXPECT_EQ(RunExtraction(job), ExtractionStatus::kOk);
}

}  // namespace
}  // namespace texcut
