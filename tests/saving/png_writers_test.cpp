#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/worker_pool.h"
#include "saving/png16_writer.h"
#include "saving/png_stream.h"
#include "saving/png_writer.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::RgbImage;
using test::ShellQuote;
using test::TempDir;

// What pngcheck, which checks every chunk's CRC, the zlib stream and its
// Adler-32, says of a file: "" when it finds nothing wrong.
std::string PngcheckFaults(const std::string& path) {
  const test::CommandResult r = test::RunCommand("pngcheck -q " + ShellQuote(path) + " 2>&1");
  return r.exit_code == 0 ? "" : "pngcheck: " + r.out;
}

std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(count);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// Random 8-bit RGB pixels with long flat runs and smooth stretches, so that
// the run-length matches and literals both occur, as in a photo texture.
RgbImage TexturePixels(int width, int height) {
  RgbImage img{width, height, RandomBytes(3 * std::size_t(width) * height, 17)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &img.rgb[(std::size_t(y) * width + x) * 3];
      if ((x / 7 + y / 3) % 3 == 0) p[0] = p[1] = p[2] = 200;          // flat
      if ((x / 5 + y) % 4 == 1) p[1] = static_cast<std::uint8_t>(x + y);  // smooth
    }
  }
  return img;
}

// ---- the deflate in bands, through its own interface ------------------------

struct BandingCase {
  const char* what;
  int width, height;
  PngBanding banding;
};

// Whatever the bands and groups, pngcheck finds the file sound and ImageMagick
// reads exactly the rows given; each band also asks for exactly its own rows
// and the one above it.
TEST(PngStream, AnyBandingGivesTheRowsBack) {
  const BandingCase cases[] = {
      {"one band", 40, 30, {}},
      {"a band a row", 40, 30, {1, std::int64_t{1} << 26}},
      {"a band a row, a group a band", 17, 9, {1, 1}},
      {"three rows a band, two bands a group", 50, 31, {3 * 151, 6 * 151}},
      {"one pixel", 1, 1, {1, 1}},
      {"one column", 1, 70, {1, 40}},
      {"bands of the default size", 700, 300, {}},
  };
  for (const BandingCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const RgbImage pixels = TexturePixels(c.width, c.height);
    const std::string path = dir.file("t.png");
    std::vector<int> asked(static_cast<std::size_t>(c.height), 0);
    const auto rows = [&](std::int32_t first, std::int32_t count, std::uint8_t* out) {
      if (first < 0 || count <= 0 || first + count > c.height) return false;
      for (std::int32_t y = first; y < first + count; ++y) ++asked[static_cast<std::size_t>(y)];
      std::copy_n(pixels.at(0, first), 3 * std::size_t(c.width) * count, out);
      return true;
    };
    std::string error;
    // One thread asks for the rows here, so the counts need no locking.
    ASSERT_TRUE(WritePngFile({c.width, c.height, 3, 8}, rows, false, path.c_str(), &error,
                             c.banding))
        << error;
    EXPECT_EQ(PngcheckFaults(path), "");
    EXPECT_EQ(test::FirstDifference(pixels, test::DecodeWithImageMagick(path)), "");
    // Every row once, and again as the row above a band (all but the last
    // rows of the bands).
    const std::int64_t rows_per_band =
        std::clamp<std::int64_t>(c.banding.band_bytes / (3 * c.width + 1), 1, c.height);
    for (int y = 0; y < c.height; ++y) {
      const bool above_a_band = (y + 1) % rows_per_band == 0 && y + 1 < c.height;
      EXPECT_EQ(asked[static_cast<std::size_t>(y)], above_a_band ? 2 : 1) << "row " << y;
    }
  }
}

// The bytes of the file depend on the picture and the banding alone, not on
// how many threads deflate the bands.
TEST(PngStream, SameBytesWhateverTheThreadCount) {
  TempDir dir;
  const RgbImage pixels = TexturePixels(300, 200);
  const auto rows = [&](std::int32_t first, std::int32_t count, std::uint8_t* out) {
    std::copy_n(pixels.at(0, first), 900 * std::size_t(count), out);
    return true;
  };
  for (const PngBanding banding : {PngBanding{}, PngBanding{2000, 9000}}) {
    std::vector<std::vector<std::uint8_t>> files;
    for (const int threads : {1, 2, 4}) {
      const WorkerPool pool(threads);
      const std::string path = dir.file(std::to_string(threads) + ".png");
      ASSERT_TRUE(WritePngFile({300, 200, 3, 8}, rows, true, path.c_str(), nullptr, banding));
      files.push_back(ReadFileBytes(path));
    }
    EXPECT_EQ(files[1], files[0]);
    EXPECT_EQ(files[2], files[0]);
    EXPECT_EQ(test::FirstDifference(pixels, test::DecodeWithImageMagick(dir.file("4.png"))), "");
  }
}

// A layout the writer can't write, or rows that can't be had in any band,
// fail with a reason and leave no file.
TEST(PngStream, RefusalsSayWhyAndLeaveNoFile) {
  const std::vector<std::uint8_t> row = RandomBytes(3 * 20, 5);
  const struct {
    const char* what;
    PngLayout layout;
    std::int32_t failing_row;  // the row source fails for a band holding it; -1: never
    const char* reason;
  } cases[] = {
      {"two channels", {20, 20, 2, 8}, -1, "grey or RGB"},
      {"12 bits", {20, 20, 3, 12}, -1, "8 or 16 bits"},
      {"no rows", {20, 0, 3, 8}, -1, "empty"},
      {"too high", {20, kPngMaxSide + 1, 3, 8}, -1, "1000000"},
      {"first band unreadable", {20, 20, 3, 8}, 0, "can't be read"},
      {"last band unreadable", {20, 20, 3, 8}, 19, "can't be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto rows = [&](std::int32_t first, std::int32_t count, std::uint8_t* out) {
      if (first <= c.failing_row && c.failing_row < first + count) return false;
      for (std::int32_t i = 0; i < count; ++i) std::copy(row.begin(), row.end(), out + i * 60);
      return true;
    };
    const std::string path = dir.file("x.png");
    std::string error;
    EXPECT_FALSE(WritePngFile(c.layout, rows, true, path.c_str(), &error, {61 * 4, 61 * 8}));
    EXPECT_NE(error.find("can't write '" + path + "' as PNG: "), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

// The 8-bit writer over a picture large enough for many bands and threads.
TEST(WriteSurfacePng, ManyBandsReadBackExactly) {
  TempDir dir;
  const int width = 1500, height = 400;  // 4.5 KB a row: about 58 rows a band
  const RgbImage pixels = TexturePixels(width, height);
  std::vector<std::uint8_t> bgrx(4 * std::size_t(width) * height);
  for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
    bgrx[4 * i] = pixels.rgb[3 * i + 2];
    bgrx[4 * i + 1] = pixels.rgb[3 * i + 1];
    bgrx[4 * i + 2] = pixels.rgb[3 * i];
  }
  const SurfaceView view{bgrx.data(), width, height, 4 * width, 32, {}};
  const std::string path = dir.file("many.png");
  std::string error;
  ASSERT_TRUE(WriteSurfacePng(view, path.c_str(), &error)) << error;
  EXPECT_EQ(PngcheckFaults(path), "");
  EXPECT_EQ(test::FirstDifference(pixels, test::DecodeWithImageMagick(path)), "");
}

// ---- 16-bit samples ---------------------------------------------------------

struct Png16Read {
  std::uint32_t width = 0, height = 0;
  int bit_depth = 0, colour_type = -1;
  std::vector<std::uint16_t> samples;  // row by row, host order
  std::string error;
};

// Reads a PNG with libpng as stored, without transformations.
Png16Read ReadWithLibpng(const std::string& path) {
  Png16Read got;
  test::FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    got.error = "can't open";
    return got;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    got.error = "libpng refused the file";
    return got;
  }
  png_init_io(png, file.get());
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  got.width = png_get_image_width(png, info);
  got.height = png_get_image_height(png, info);
  got.bit_depth = png_get_bit_depth(png, info);
  got.colour_type = png_get_color_type(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  png_bytepp rows = png_get_rows(png, info);
  for (std::uint32_t y = 0; y < got.height; ++y) {
    for (std::size_t i = 0; i + 1 < row_bytes; i += 2) {
      got.samples.push_back(static_cast<std::uint16_t>(rows[y][i] << 8 | rows[y][i + 1]));
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return got;
}

// libpng reads back exactly the samples given, at 16 bits, grey or RGB, and
// ImageMagick sees 16 bits a sample; rows may have slack after them.
TEST(WritePng16, ReadersGetTheExactSamples) {
  const struct {
    int width, height, channels;
    std::ptrdiff_t slack;
  } cases[] = {
      {1, 1, 1, 0},     {5, 3, 3, 0},    {33, 7, 1, 3},
      {257, 90, 3, 5},  // more than one band
      {600, 250, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                 std::to_string(c.channels));
    TempDir dir;
    const std::ptrdiff_t stride = std::ptrdiff_t{c.width} * c.channels + c.slack;
    std::mt19937 random(static_cast<std::uint32_t>(c.width * 31 + c.channels));
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(stride) * c.height);
    std::vector<std::uint16_t> expected;
    for (int y = 0; y < c.height; ++y) {
      for (std::ptrdiff_t i = 0; i < stride; ++i) {
        // Smooth high bytes, noisy low bytes, like a height map; slack is 0xDEAD.
        const bool slack = i >= std::ptrdiff_t{c.width} * c.channels;
        const auto v =
            slack ? std::uint16_t{0xDEAD}
                  : static_cast<std::uint16_t>(((y + i) & 0xFF) << 8 | (random() & 0xFF));
        samples[static_cast<std::size_t>(y * stride + i)] = v;
        if (!slack) expected.push_back(v);
      }
    }
    const std::string path = dir.file("s.png");
    std::string error;
    ASSERT_TRUE(WritePng16({samples.data(), c.width, c.height, c.channels, stride}, path.c_str(),
                           &error))
        << error;
    EXPECT_EQ(PngcheckFaults(path), "");
    const Png16Read got = ReadWithLibpng(path);
    ASSERT_EQ(got.error, "");
    EXPECT_EQ(got.width, static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(got.height, static_cast<std::uint32_t>(c.height));
    EXPECT_EQ(got.bit_depth, 16);
    EXPECT_EQ(got.colour_type, c.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(got.samples, expected);
    EXPECT_EQ(test::RunCommand("identify -format %z " + ShellQuote(path)).out, "16");
  }
}

TEST(WritePng16, RefusalsSayWhyAndLeaveNoFile) {
  const std::vector<std::uint16_t> samples(300, 7);
  const struct {
    const char* what;
    Samples16View view;
  } cases[] = {
      {"no samples", {nullptr, 10, 10, 1, 0}},
      {"two channels", {samples.data(), 10, 10, 2, 0}},
      {"rows overlapping", {samples.data(), 10, 10, 3, 20}},
      {"no width", {samples.data(), 0, 10, 1, 0}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(WritePng16(c.view, dir.file("x.png").c_str(), &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_TRUE(fs::is_empty(dir.path())) << c.what;
  }
}

}  // namespace
}  // namespace texcut
