#include "imaging/tiff_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/image_decoder.h"
#include "imaging/image_store.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

using test::Fixture;
using test::FirstDifference;
using test::ReadPnm;
using test::RgbImage;
using test::ToRgb;

std::string Line(const char* size, int compression) {
  return std::string("TIFF: ") + size + " - Compression: " + std::to_string(compression) + "\n";
}

// What one load through the store gives: the picture (width 0 when the load
// failed) and everything written on the standard streams meanwhile.
struct Loaded {
  bool ok = false;
  RgbImage picture;
  std::string out;
  std::string err;
};

Loaded Load(const std::string& path) {
  DecoderRegistry registry;
  RegisterTiffDecoder(registry);
  ImageStore store(registry);
  Loaded loaded;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const SourceHandle picture = store.LoadPicture(1, path.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  loaded.err = testing::internal::GetCapturedStderr();
  loaded.out = testing::internal::GetCapturedStdout();
  loaded.ok = picture != nullptr;
  if (picture != nullptr) loaded.picture = ToRgb(*picture);
  return loaded;
}

RgbImage Pattern() { return ReadPnm(Fixture("tiff/pattern.ppm")); }

// Probes a fixture, dropping the line the probe prints.
bool ProbeQuietly(TiffDecoder& decoder, const char* fixture) {
  testing::internal::CaptureStdout();
  const bool accepted = decoder.probe(nullptr, Fixture(fixture).c_str());
  std::fflush(stdout);
  testing::internal::GetCapturedStdout();
  return accepted;
}

struct GoodCase {
  const char* file;
  const char* expected;  // PPM or PGM of the upright picture
  int tolerance;
  int compression;
};

void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.file; }

class TiffLoads : public testing::TestWithParam<GoodCase> {};

TEST_P(TiffLoads, UprightWithTheRightColours) {
  const GoodCase& c = GetParam();
  const RgbImage expected = ReadPnm(Fixture(std::string("tiff/") + c.expected));
  ASSERT_GT(expected.width, 0);
  const Loaded loaded = Load(Fixture(std::string("tiff/") + c.file));
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.out, Line("13x7", c.compression));
  EXPECT_EQ(loaded.err, "");
  EXPECT_EQ(FirstDifference(expected, loaded.picture, c.tolerance), "");
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, TiffLoads,
    testing::Values(GoodCase{"rgb_none.tif", "pattern.ppm", 0, 1},
                    GoodCase{"rgb_lzw.tif", "pattern.ppm", 0, 5},
                    GoodCase{"rgb_packbits.tif", "pattern.ppm", 0, 32773},
                    GoodCase{"rgb_adobe_deflate.tif", "pattern.ppm", 0, 8},
                    GoodCase{"rgb_jpeg.tif", "pattern.ppm", 8, 7},
                    GoodCase{"rgb16.tif", "pattern.ppm", 0, 5},
                    GoodCase{"bottom_up.tif", "pattern.ppm", 0, 1},
                    GoodCase{"grey.tif", "grey.pgm", 0, 1},
                    GoodCase{"bilevel.tif", "bilevel.pgm", 0, 4}),
    [](const testing::TestParamInfo<GoodCase>& info) {
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

struct RefusedCase {
  const char* file;
  std::string line;  // what the probe prints, "" for a file libtiff cannot open
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.file; }

class TiffRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(TiffRefuses, PrintsOnlyItsOwnLine) {
  const RefusedCase& c = GetParam();
  TiffDecoder decoder;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool accepted = decoder.probe(nullptr, Fixture(std::string("tiff/") + c.file).c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(accepted);
  EXPECT_EQ(out, c.line);
  EXPECT_EQ(err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, TiffRefuses,
    testing::Values(RefusedCase{"old_deflate.tif", Line("13x7", 32946)},
                    RefusedCase{"old_jpeg.tif", Line("13x7", 6)},
                    RefusedCase{"over_int32.tif", Line("-2147483648x1", 1)},
                    RefusedCase{"pattern.png", ""},
                    RefusedCase{"no_width.tif", ""},
                    RefusedCase{"zero_height.tif", ""},
                    RefusedCase{"missing.tif", ""}),
    [](const testing::TestParamInfo<RefusedCase>& info) {
      std::string name = info.param.file;
      return name.substr(0, name.find('.')) + "_" + name.substr(name.find('.') + 1);
    });

TEST(TiffDecoder, RegistersOnce) {
  DecoderRegistry registry;
  RegisterTiffDecoder(registry);
  RegisterTiffDecoder(registry);
  EXPECT_EQ(registry.count(), 1);
}

// Straight into a buffer with a sentinel: pixels land by stride, pad bytes
// and the spare row stay as they were, and the handle is let go after.
TEST(TiffDecoder, FillsPixelsButNotPadOrSpareRow) {
  DecoderRegistry registry;
  RegisterTiffDecoder(registry);
  testing::internal::CaptureStdout();
  const int probed = registry.ProbeDecoders(Fixture("tiff/rgb_lzw.tif").c_str());
  std::fflush(stdout);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(probed, 1);
  ImageDecoder& decoder = *registry.selected();
  ASSERT_EQ(decoder.width(), 13);
  ASSERT_EQ(decoder.height(), 7);
  const auto stride = static_cast<std::int32_t>(DecodeStride(13));
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(stride) * 8, 0xA5);
  EXPECT_TRUE(decoder.decode(buffer.data(), stride));
  registry.CloseOpenFile();

  const RgbImage pattern = Pattern();
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < stride; ++x) {
      const std::uint8_t got = buffer[static_cast<std::size_t>(y) * stride + x];
      if (y < 7 && x < 39) {
        ASSERT_EQ(got, pattern.at(x / 3, y)[2 - x % 3]) << "byte " << x << " of row " << y;
      } else {
        ASSERT_EQ(got, 0xA5) << "byte " << x << " of row " << y;
      }
    }
  }
  // The handle went with the decode: a second one has nothing to read.
  EXPECT_FALSE(decoder.decode(buffer.data(), stride));
}

TEST(TiffDecoder, ReleaseDropsAnAcceptedPicture) {
  TiffDecoder decoder;
  ASSERT_TRUE(ProbeQuietly(decoder, "tiff/rgb_none.tif"));
  decoder.release();
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(DecodeStride(13)) * 8);
  EXPECT_FALSE(decoder.decode(buffer.data(), static_cast<std::int32_t>(DecodeStride(13))));
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(buffer.size()));
}

// Strips cut off or missing: the rows that are there arrive, nothing beyond
// the file is read (the sanitizer build watches that) and libtiff stays quiet.
TEST(TiffDecoder, TruncatedFileKeepsTheRowsItHas) {
  const Loaded loaded = Load(Fixture("tiff/truncated.tif"));
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.out, Line("13x7", 1));
  EXPECT_EQ(loaded.err, "");
  RgbImage top = Pattern();
  top.height = 4;
  top.rgb.resize(13 * 4 * 3);
  RgbImage got = loaded.picture;
  ASSERT_EQ(got.height, 7);
  got.height = 4;
  got.rgb.resize(13 * 4 * 3);
  EXPECT_EQ(FirstDifference(top, got), "");
}

// The RGBA reader refuses the file's layout: the picture is made from the
// untouched, zeroed buffer.
TEST(TiffDecoder, UnreadableLayoutLeavesTheBufferBlack) {
  const Loaded loaded = Load(Fixture("tiff/unreadable.tif"));
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.out, Line("13x7", 1));
  EXPECT_EQ(loaded.err, "");
  EXPECT_EQ(loaded.picture.rgb, std::vector<std::uint8_t>(13 * 7 * 3));
}

// A few hundred bytes claiming 100000 x 100000 pixels: no raster is made for
// it and the load fails, without gigabytes being taken on the header's word.
TEST(TiffDecoder, HugeClaimInATinyFileIsNotAllocated) {
  const Loaded loaded = Load(Fixture("tiff/huge.tif"));
  EXPECT_FALSE(loaded.ok);
  EXPECT_EQ(loaded.out, Line("100000x100000", 1));
  EXPECT_EQ(loaded.err, "");

  TiffDecoder decoder;
  ASSERT_TRUE(ProbeQuietly(decoder, "tiff/huge.tif"));
  EXPECT_EQ(decoder.width(), 100000);
  std::vector<std::uint8_t> buffer(64, 0x5A);
  EXPECT_FALSE(decoder.decode(buffer.data(), static_cast<std::int32_t>(DecodeStride(100000))));
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(64, 0x5A));
}

}  // namespace
}  // namespace texcut
