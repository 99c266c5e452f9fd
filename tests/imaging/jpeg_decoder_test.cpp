#include "imaging/jpeg_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "imaging/decoder_registry.h"
#include "imaging/image_store.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

using test::DecodeWithImageMagick;
using test::DirectResult;
using test::FilePtr;
using test::FirstDifference;
using test::Fixture;
using test::ReadFileBytes;
using test::RgbImage;
using test::TempDir;
using test::TestImage;
using test::WriteFileBytes;

// What the decoder alone makes of a file.
DirectResult DecodeDirect(const std::string& path) {
  JpegDecoder decoder;
  return test::DecodeDirect(decoder, path);
}

// The picture LoadPicture makes of a file, or width 0 when it fails.
RgbImage LoadThroughStore(const std::string& path) {
  DecoderRegistry registry;
  RegisterJpegDecoder(registry);
  ImageStore store(registry);
  const SourceHandle handle = store.LoadPicture(1, path.c_str());
  if (handle == nullptr) return {};
  return test::ToRgb(*handle);
}

RgbImage Djpeg(const std::string& path) {
  const auto r = test::RunCommand("djpeg -dct int -ppm " + test::ShellQuote(path) + " 2>/dev/null");
  if (r.exit_code != 0) return {};
  return test::ParsePnm(std::vector<std::uint8_t>(r.out.begin(), r.out.end()));
}

// Offset of the first marker `code` (0xFF, code) after the start of image.
std::size_t FindMarker(const std::vector<std::uint8_t>& bytes, std::uint8_t code) {
  for (std::size_t i = 2; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == code) return i;
  }
  return std::string::npos;
}

// Offset of the first byte of scan data.
std::size_t ScanDataStart(const std::vector<std::uint8_t>& bytes) {
  const std::size_t sos = FindMarker(bytes, 0xDA);
  return sos + 2 + (std::size_t{bytes[sos + 2]} << 8 | bytes[sos + 3]);
}

// The same file with the frame header claiming another size.
std::vector<std::uint8_t> WithFrameSize(std::vector<std::uint8_t> bytes, std::uint8_t sof,
                                        int width, int height) {
  const std::size_t at = FindMarker(bytes, sof);
  EXPECT_NE(at, std::string::npos);
  bytes[at + 5] = static_cast<std::uint8_t>(height >> 8);
  bytes[at + 6] = static_cast<std::uint8_t>(height);
  bytes[at + 7] = static_cast<std::uint8_t>(width >> 8);
  bytes[at + 8] = static_cast<std::uint8_t>(width);
  return bytes;
}

RgbImage FirstRows(const RgbImage& image, int rows) {
  RgbImage top = image;
  top.height = rows;
  top.rgb.resize(static_cast<std::size_t>(image.width) * rows * 3);
  return top;
}

TEST(JpegDecoder, RegistersOnce) {
  DecoderRegistry registry;
  RegisterJpegDecoder(registry);
  RegisterJpegDecoder(registry);
  EXPECT_EQ(registry.count(), 1);
  EXPECT_TRUE(registry.IsRegistered("JPEG"));
}

// Files whose decode must equal djpeg's integer-DCT decode exactly; the
// progressive file must equal its baseline twin's, and the greyscale file
// djpeg's grey samples on all of blue, green and red. (testorig.ppm beside
// testorig.jpg is the picture it was compressed from, not a decode of it.)
struct ReferenceCase {
  const char* name;
  std::string file;
  std::string djpeg_of;  // the file whose djpeg decode is expected
};

class JpegReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(JpegReference, DecodesExactly) {
  const ReferenceCase& c = GetParam();
  const RgbImage expected = Djpeg(c.djpeg_of);
  ASSERT_GT(expected.width, 0) << "no reference picture";

  const DirectResult direct = DecodeDirect(c.file);
  ASSERT_TRUE(direct.accepted);
  EXPECT_TRUE(direct.complete);
  EXPECT_EQ(direct.buffer_fault, "");
  EXPECT_EQ(FirstDifference(expected, direct.image), "");
  EXPECT_EQ(FirstDifference(expected, LoadThroughStore(c.file)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, JpegReference,
    ::testing::Values(
        ReferenceCase{"testorig", TestImage("jpeg/testorig.jpg"), TestImage("jpeg/testorig.jpg")},
        ReferenceCase{"testimgint", TestImage("jpeg/testimgint.jpg"), TestImage("jpeg/testimgint.jpg")},
        ReferenceCase{"arithmetic", TestImage("jpeg/testimgari.jpg"), TestImage("jpeg/testimgari.jpg")},
        ReferenceCase{"baseline", Fixture("jpeg/baseline.jpg"), Fixture("jpeg/baseline.jpg")},
        ReferenceCase{"progressive", Fixture("jpeg/progressive.jpg"), Fixture("jpeg/baseline.jpg")},
        ReferenceCase{"greyscale", Fixture("jpeg/gray.jpg"), Fixture("jpeg/gray.jpg")}),
    [](const auto& info) { return std::string(info.param.name); });

// Four-component files come out as ImageMagick shows them (inverted CMYK
// turned into RGB), whether stored as CMYK or as YCCK.
TEST(JpegDecoder, CmykAndYcckComeOutAsImageMagickShowsThem) {
  for (const char* name : {"jpeg/cmyk.jpg", "jpeg/ycck.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = Fixture(name);
    const RgbImage expected = DecodeWithImageMagick(path);
    ASSERT_GT(expected.width, 0);
    const DirectResult direct = DecodeDirect(path);
    ASSERT_TRUE(direct.accepted);
    EXPECT_TRUE(direct.complete);
    EXPECT_EQ(direct.buffer_fault, "");
    EXPECT_EQ(FirstDifference(expected, direct.image, 1), "");
  }
}

// Files refused by the probe, each without leaving anything held (the
// sanitizer build checks for leaks).
struct RefusedCase {
  const char* name;
  std::vector<std::uint8_t> bytes;  // written to a temporary file, or
  std::string file;                 // an existing file
  long position_after_probe;        // -1: not checked
};

class JpegRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(JpegRefused, ProbeSaysNo) {
  const RefusedCase& c = GetParam();
  TempDir dir;
  std::string path = c.file;
  if (path.empty()) {
    path = dir.file("refused.jpg");
    WriteFileBytes(path, c.bytes);
  }
  const DirectResult direct = DecodeDirect(path);
  EXPECT_FALSE(direct.accepted);
  if (c.position_after_probe >= 0) {
    EXPECT_EQ(direct.position_after_probe, c.position_after_probe);
  }
  EXPECT_EQ(LoadThroughStore(path).width, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, JpegRefused,
    ::testing::Values(
        // Other formats cost two bytes of reading.
        RefusedCase{"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'}, "", 2},
        RefusedCase{"empty", {}, "", -1},
        RefusedCase{"one_byte", {0xFF}, "", -1},
        RefusedCase{"start_marker_only", {0xFF, 0xD8}, "", -1},
        // The 8-bit library cannot take 12-bit samples.
        RefusedCase{"twelve_bit", {}, TestImage("jpeg/monkey12.jpg"), -1},
        // Two samples a pixel have no colour meaning.
        RefusedCase{"two_components", {}, Fixture("jpeg/two_components.jpg"), -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JpegDecoder, TruncatedFileStillLoads) {
  const std::vector<std::uint8_t> full = ReadFileBytes(Fixture("jpeg/baseline.jpg"));
  const std::size_t scan = ScanDataStart(full);
  ASSERT_LT(scan, full.size());
  const std::vector<std::uint8_t> cut(full.begin(), full.begin() + (scan + full.size()) / 2);
  TempDir dir;
  const std::string path = dir.file("cut.jpg");
  WriteFileBytes(path, cut);

  const RgbImage whole = Djpeg(Fixture("jpeg/baseline.jpg"));
  ASSERT_GT(whole.width, 0);
  // The library ends the picture where the data ends, so decoding completes.
  const DirectResult direct = DecodeDirect(path);
  ASSERT_TRUE(direct.accepted);
  EXPECT_TRUE(direct.complete);
  EXPECT_EQ(FirstDifference(FirstRows(whole, 8), FirstRows(direct.image, 8)), "");

  const RgbImage loaded = LoadThroughStore(path);
  EXPECT_EQ(loaded.width, whole.width);
  EXPECT_EQ(loaded.height, whole.height);
  if (loaded.height >= 8) {
    EXPECT_EQ(FirstDifference(FirstRows(whole, 8), FirstRows(loaded, 8)), "");
  }
}

// A second frame header in the middle of the scan data: the library ends the
// scan there and fails when it comes to read that header. decode reports the
// failure, the rows made before it stay and the store still makes the picture.
TEST(JpegDecoder, ErrorWhileDecodingKeepsRowsSoFar) {
  const std::vector<std::uint8_t> full = ReadFileBytes(Fixture("jpeg/baseline.jpg"));
  const std::size_t sof = FindMarker(full, 0xC0);
  const std::size_t scan = ScanDataStart(full);
  std::vector<std::uint8_t> broken(full.begin(), full.begin() + (scan + full.size()) / 2);
  const std::size_t sof_length = 2 + (std::size_t{full[sof + 2]} << 8 | full[sof + 3]);
  broken.insert(broken.end(), full.begin() + sof, full.begin() + sof + sof_length);
  broken.insert(broken.end(), {0xFF, 0xD9});
  TempDir dir;
  const std::string path = dir.file("broken.jpg");
  WriteFileBytes(path, broken);

  const RgbImage whole = Djpeg(Fixture("jpeg/baseline.jpg"));
  ASSERT_GT(whole.width, 0);
  const DirectResult direct = DecodeDirect(path);
  ASSERT_TRUE(direct.accepted);
  EXPECT_FALSE(direct.complete);
  EXPECT_EQ(FirstDifference(FirstRows(whole, 8), FirstRows(direct.image, 8)), "");
  EXPECT_EQ(LoadThroughStore(path).width, whole.width);
}

// A small file whose frame header claims a huge picture: never read past the
// data, never set up buffers on the header's word.
TEST(JpegDecoder, HeaderClaimingMoreThanTheData) {
  struct Case {
    const char* fixture;
    std::uint8_t sof;
    int width, height;
    bool loads;
  };
  const Case cases[] = {
      {"jpeg/baseline.jpg", 0xC0, 65500, 65500, false},
      {"jpeg/progressive.jpg", 0xC2, 65500, 65500, false},
      // Fits a DecodeBuffer: the missing data is made up after a warning.
      {"jpeg/baseline.jpg", 0xC0, 1500, 1000, true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " as " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    const std::string path = dir.file("claim.jpg");
    WriteFileBytes(path, WithFrameSize(ReadFileBytes(Fixture(c.fixture)), c.sof, c.width, c.height));
    const RgbImage loaded = LoadThroughStore(path);
    if (c.loads) {
      EXPECT_EQ(loaded.width, c.width);
      EXPECT_EQ(loaded.height, c.height);
    } else {
      EXPECT_EQ(loaded.width, 0);
    }
  }
}

// A picture accepted but never decoded is let go by release(), and the
// decoder takes the next file afresh.
TEST(JpegDecoder, ReleaseDropsAnAcceptedPicture) {
  const std::string path = Fixture("jpeg/baseline.jpg");
  FilePtr file(std::fopen(path.c_str(), "rb"));
  ASSERT_TRUE(file);
  JpegDecoder decoder;
  ASSERT_TRUE(decoder.probe(file.get(), path.c_str()));
  decoder.release();
  std::vector<std::uint8_t> buffer(*DecodeBufferBytes(decoder.width(), decoder.height()), 0);
  EXPECT_FALSE(decoder.decode(buffer.data(), static_cast<std::int32_t>(DecodeStride(decoder.width()))));
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.size(), 0), buffer);

  ASSERT_EQ(std::fseek(file.get(), 0, SEEK_SET), 0);
  ASSERT_TRUE(decoder.probe(file.get(), path.c_str()));
  EXPECT_TRUE(decoder.decode(buffer.data(), static_cast<std::int32_t>(DecodeStride(decoder.width()))));
  // A second accepted probe left pending is dropped by the decoder's end.
  ASSERT_EQ(std::fseek(file.get(), 0, SEEK_SET), 0);
  EXPECT_TRUE(decoder.probe(file.get(), path.c_str()));
}

}  // namespace
}  // namespace texcut
