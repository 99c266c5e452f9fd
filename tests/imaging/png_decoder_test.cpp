#include "imaging/png_decoder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/image_store.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::DirectResult;
using test::FilePtr;
using test::FilesIn;
using test::ReadFileBytes;
using test::RgbImage;
using test::TempDir;
using test::TestImage;
using test::WriteFileBytes;

// Marks the bytes the decoder must leave alone: pad bytes and the spare row.
// The buffer starts filled with it rather than zero so that a row longer than
// width x 3 bytes shows there.
constexpr std::uint8_t kUntouched = 0xA5;

DirectResult DecodeFile(const std::string& path) {
  PngDecoder decoder;
  return test::DecodeDirect(decoder, path, kUntouched);
}

// ImageMagick's reading of the file at 16 bits per sample, alpha ignored,
// reduced to 8 bits by keeping the high byte: the same truncation the decoder
// asks libpng for. ImageMagick takes a gAMA of 1.0 as linear light and would
// convert it on output; declaring the samples sRGB keeps the file's own
// values, which is what the decoder delivers. Width 0 on failure.
RgbImage Reference(const std::string& path) {
  const auto r = test::RunCommand("convert " + test::ShellQuote(path) +
                                  " -set colorspace sRGB -alpha off -depth 16 ppm:- 2>/dev/null");
  RgbImage img;
  if (r.exit_code != 0) return img;
  int w = 0, h = 0, maxval = 0, header = 0;
  if (std::sscanf(r.out.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &header) != 3 || maxval != 65535) return img;
  ++header;  // the one whitespace byte before the samples
  const std::size_t samples = static_cast<std::size_t>(w) * h * 3;
  if (w <= 0 || h <= 0 || r.out.size() < header + 2 * samples) return img;
  img.width = w;
  img.height = h;
  for (std::size_t i = 0; i < samples; ++i) img.rgb.push_back(static_cast<std::uint8_t>(r.out[header + 2 * i]));
  return img;
}

bool Interlaced(const std::string& path) {
  const Bytes b = ReadFileBytes(path);
  return b.size() > 28 && b[28] == 1;
}

std::string TestName(const testing::TestParamInfo<std::string>& info) {
  std::string name = fs::path(info.param).stem();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// ---- every file of the public suite -------------------------------------

class PngSuite : public testing::TestWithParam<std::string> {};

TEST_P(PngSuite, DecodesToTruncatedBgrWithoutAlpha) {
  const std::string path = TestImage("png/" + GetParam());
  const RgbImage expected = Reference(path);
  ASSERT_GT(expected.width, 0) << "ImageMagick could not read " << path;

  const DirectResult d = DecodeFile(path);
  ASSERT_TRUE(d.accepted);
  EXPECT_TRUE(d.complete);
  EXPECT_EQ(test::FirstDifference(expected, d.image), "");
  EXPECT_EQ(d.buffer_fault, "");
}

INSTANTIATE_TEST_SUITE_P(Folder, PngSuite, testing::ValuesIn(FilesIn(TestImage("png"), ".png")), TestName);

TEST(PngDecoder, InterlacedPictureEqualsItsTwin) {
  int pairs = 0;
  for (const std::string& name : FilesIn(TestImage("png"), ".png")) {
    const std::string path = TestImage("png/" + name);
    if (!Interlaced(path)) continue;
    // "ibasn0g08" is the twin of "basn0g08", "interlaced_ibasn0g01" of "basn0g01".
    std::string twin = name.starts_with("interlaced_") ? name.substr(11) : name;
    twin = twin.substr(1);
    const std::string twin_path = TestImage("png/" + twin);
    if (!fs::exists(twin_path) || Interlaced(twin_path)) continue;
    SCOPED_TRACE(name);
    const DirectResult a = DecodeFile(path);
    const DirectResult b = DecodeFile(twin_path);
    ASSERT_TRUE(a.complete && b.complete);
    EXPECT_EQ(test::FirstDifference(b.image, a.image), "");
    ++pairs;
  }
  EXPECT_GE(pairs, 10);
}

// Independent of the reference tool: a 1-bit grey picture expands to pure
// black and white in all three channels, and a transparency chunk adds nothing.
TEST(PngDecoder, OneBitGreyIsBlackAndWhite) {
  for (const char* name : {"basn0g01.png", "ftbbn0g01.png", "interlaced_iftbbn0g01.png",
                           "testpngs_gray-1.png", "testpngs_gray-1-tRNS.png"}) {
    SCOPED_TRACE(name);
    const DirectResult d = DecodeFile(TestImage(std::string("png/") + name));
    ASSERT_TRUE(d.complete);
    bool black = false, white = false;
    const RgbImage& img = d.image;
    for (std::size_t i = 0; i < img.rgb.size(); i += 3) {
      const std::uint8_t v = img.rgb[i];
      ASSERT_TRUE(v == 0 || v == 255) << "pixel " << i / 3 << " is " << int{v};
      ASSERT_EQ(img.rgb[i + 1], v);
      ASSERT_EQ(img.rgb[i + 2], v);
      (v == 0 ? black : white) = true;
    }
    EXPECT_TRUE(black && white);
    EXPECT_EQ(d.buffer_fault, "");
  }
}

// ---- files the probe refuses --------------------------------------------

std::uint32_t Crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutBigEndian(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A real picture whose header claims another size, with a correct CRC, so
// only the size itself can make the library object.
Bytes WithClaimedSize(std::uint32_t width, std::uint32_t height) {
  Bytes b = ReadFileBytes(TestImage("png/basn2c08.png"));
  PutBigEndian(b, 16, width);
  PutBigEndian(b, 20, height);
  PutBigEndian(b, 29, Crc32(&b[12], 17));  // over type and data of IHDR
  return b;
}

struct ProbeCase {
  const char* what;
  Bytes bytes;
  bool accepted;
};

TEST(PngDecoder, ProbeTakesOnlyReadablePngHeaders) {
  const Bytes png = ReadFileBytes(TestImage("png/basn2c08.png"));
  Bytes bad_crc = png;
  bad_crc[29] ^= 1;
  const std::vector<ProbeCase> cases = {
      {"the header as it is, rewritten", WithClaimedSize(32, 32), true},
      {"2^31 rows", WithClaimedSize(32, 0x80000000u), false},
      {"2^31 columns", WithClaimedSize(0x80000000u, 32), false},
      {"2^31 - 1 rows, beyond the library's limit", WithClaimedSize(32, 0x7FFFFFFFu), false},
      {"no columns", WithClaimedSize(0, 32), false},
      {"a damaged header checksum", bad_crc, false},
      {"the signature alone", Bytes(png.begin(), png.begin() + 8), false},
      {"less than a signature", Bytes(png.begin(), png.begin() + 5), false},
      {"an empty file", {}, false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(dir.file("case.png"), c.bytes);
    const DirectResult d = DecodeFile(dir.file("case.png"));
    EXPECT_EQ(d.accepted, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(d.width, 32);
      EXPECT_EQ(d.height, 32);
      EXPECT_TRUE(d.complete);
    }
  }
}

TEST(PngDecoder, JpegIsRefusedAfterTheSignature) {
  const std::string path = TestImage("jpeg/testorig.jpg");
  FilePtr file(std::fopen(path.c_str(), "rb"));
  ASSERT_TRUE(file);
  PngDecoder decoder;
  EXPECT_FALSE(decoder.probe(file.get(), path.c_str()));
  EXPECT_EQ(std::ftell(file.get()), 8);
}

// ---- damaged files through the store -------------------------------------

struct Chunk {
  std::size_t offset;  // of its length field
  std::size_t length;  // of its data
  std::string type;
};

std::vector<Chunk> ChunksOf(const Bytes& b) {
  std::vector<Chunk> chunks;
  for (std::size_t at = 8; at + 8 <= b.size();) {
    const std::size_t length = std::size_t{b[at]} << 24 | std::size_t{b[at + 1]} << 16 |
                               std::size_t{b[at + 2]} << 8 | b[at + 3];
    chunks.push_back({at, length, std::string(b.begin() + at + 4, b.begin() + at + 8)});
    at += 12 + length;
  }
  return chunks;
}

TEST(PngDecoder, TruncatedImageDataKeepsTheRowsItHas) {
  // The fixture's image data is spread over many IDAT chunks; the library reads
  // a chunk whole before inflating it, so the cut goes into a middle chunk.
  const std::string original = test::Fixture("png/multi_idat.png");
  const Bytes full = ReadFileBytes(original);
  std::vector<Chunk> idat;
  for (const Chunk& c : ChunksOf(full)) {
    if (c.type == "IDAT") idat.push_back(c);
  }
  ASSERT_GE(idat.size(), 4u);
  const Chunk& middle = idat[idat.size() / 2];
  const Bytes cut(full.begin(), full.begin() + middle.offset + 8 + middle.length / 2);

  TempDir dir;
  const std::string path = dir.file("cut.png");
  WriteFileBytes(path, cut);
  EXPECT_FALSE(DecodeFile(path).complete);

  DecoderRegistry registry;
  RegisterPngDecoder(registry);
  ImageStore store(registry);
  const SourceHandle handle = store.LoadPicture(1, path.c_str());
  ASSERT_NE(handle, nullptr);
  const RgbImage got = test::ToRgb(*handle);
  const RgbImage expected = Reference(original);
  ASSERT_EQ(got.width, expected.width);
  ASSERT_EQ(got.height, expected.height);

  const std::size_t row = static_cast<std::size_t>(got.width) * 3;
  int rows = 0;
  while (rows < got.height && std::equal(got.rgb.begin() + rows * row, got.rgb.begin() + (rows + 1) * row,
                                         expected.rgb.begin() + rows * row)) {
    ++rows;
  }
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, got.height);
  EXPECT_TRUE(std::all_of(got.rgb.begin() + rows * row, got.rgb.end(), [](std::uint8_t v) { return v == 0; }))
      << "rows from " << rows << " on should be black";
}

long PeakResidentKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Several files declare ancillary chunks of nearly 2 GiB in a few dozen bytes;
// none may make the decoder take memory on that word.
TEST(PngDecoder, BrokenFilesAreRefusedOrLoadAtTheirHeaderSize) {
  DecoderRegistry registry;
  RegisterPngDecoder(registry);
  ImageStore store(registry);
  const std::vector<std::string> names = FilesIn(TestImage("png/broken"), ".png");
  ASSERT_FALSE(names.empty());
  const long peak_before = PeakResidentKib();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = TestImage("png/broken/" + name);
    const Bytes b = ReadFileBytes(path);
    if (store.LoadPicture(1, path.c_str()) == nullptr) continue;
    ASSERT_GE(b.size(), 24u);
    const ImageRecord* record = store.record(1);
    EXPECT_EQ(record->width, b[18] << 8 | b[19]);
    EXPECT_EQ(record->height, b[22] << 8 | b[23]);
  }
  EXPECT_LT(PeakResidentKib() - peak_before, 256 * 1024);
}

// ---- lifecycle --------------------------------------------------------------

TEST(PngDecoder, ReleaseAndReprobeDropTheHeldPicture) {
  const std::string path = TestImage("png/basn6a16.png");
  FilePtr file(std::fopen(path.c_str(), "rb"));
  ASSERT_TRUE(file);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(DecodeStride(32)) * 33);
  {
    PngDecoder decoder;
    ASSERT_TRUE(decoder.probe(file.get(), path.c_str()));
    decoder.release();
    EXPECT_FALSE(decoder.decode(buffer.data(), static_cast<std::int32_t>(DecodeStride(32))));

    std::rewind(file.get());
    ASSERT_TRUE(decoder.probe(file.get(), path.c_str()));
    std::rewind(file.get());
    ASSERT_TRUE(decoder.probe(file.get(), path.c_str()));  // the first state goes
    EXPECT_TRUE(decoder.decode(buffer.data(), static_cast<std::int32_t>(DecodeStride(32))));
    EXPECT_FALSE(decoder.decode(buffer.data(), static_cast<std::int32_t>(DecodeStride(32))));

    std::rewind(file.get());
    ASSERT_TRUE(decoder.probe(file.get(), path.c_str()));
  }  // destroyed while holding a picture: the sanitizer's leak check watches this
}

TEST(PngDecoder, RegistersOnce) {
  DecoderRegistry registry;
  RegisterPngDecoder(registry);
  RegisterPngDecoder(registry);
  ASSERT_EQ(registry.count(), 1);
  EXPECT_EQ(registry.decoder(0).name(), "PNG");
}

}  // namespace
}  // namespace texcut
