#include "imaging/tga_decoder.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/image_store.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::DirectResult;
using test::FilePtr;
using test::Fixture;
using test::ReadFileBytes;
using test::RgbImage;
using test::TempDir;
using test::WriteFileBytes;

// What the decoder made of an open file; without `decode` the picture is
// released after the probe.
DirectResult DecodeStream(std::FILE* file, bool decode) {
  TgaDecoder decoder;
  return test::DecodeDirect(decoder, file, "picture.tga", 0, decode);
}

DirectResult DecodeFile(const std::string& path, bool decode = true) {
  const FilePtr file(std::fopen(path.c_str(), "rb"));
  return DecodeStream(file.get(), decode);
}

// The bytes as an anonymous in-memory file, which is a regular file but
// costs no trip through the file system.
DirectResult DecodeBytes(const Bytes& bytes, bool decode = true) {
  const int fd = memfd_create("picture.tga", MFD_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "memfd_create failed";
    return {};
  }
  const FilePtr file(fdopen(fd, "w+b"));
  if (!file) {
    close(fd);
    ADD_FAILURE() << "fdopen failed";
    return {};
  }
  if (!bytes.empty()) {
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
  }
  std::fflush(file.get());
  std::rewind(file.get());
  return DecodeStream(file.get(), decode);
}

Bytes Header(std::uint8_t type, std::uint16_t width, std::uint16_t height, std::uint8_t depth,
             std::uint8_t descriptor = 0x20) {
  Bytes h(18, 0);
  h[2] = type;
  test::SetLe16(h, 12, width);
  test::SetLe16(h, 14, height);
  h[16] = depth;
  h[17] = descriptor;
  return h;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool AllZero(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

RgbImage Pattern() { return test::ReadPnm(Fixture("tga/pattern.ppm")); }

// ---- ImageMagick-made files against the pattern they were made from --------

class TgaFixtureTest : public testing::TestWithParam<const char*> {};

TEST_P(TgaFixtureTest, DecodesToThePattern) {
  const RgbImage pattern = Pattern();
  ASSERT_EQ(pattern.width, 7);
  const std::string path = Fixture(std::string("tga/") + GetParam());

  const DirectResult d = DecodeFile(path);
  ASSERT_TRUE(d.accepted);
  ASSERT_TRUE(d.decoded);
  EXPECT_TRUE(d.complete);
  EXPECT_EQ(d.stride, 24);
  EXPECT_EQ(test::FirstDifference(pattern, d.image), "");
  EXPECT_EQ(d.buffer_fault, "");  // pad bytes and the spare row stay zero

  // The same through the store, as the program loads it.
  DecoderRegistry registry;
  RegisterTgaDecoder(registry);
  ImageStore store(registry);
  const SourceHandle image = store.LoadPicture(1, path.c_str());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(test::FirstDifference(pattern, test::ToRgb(*image)), "");
}

INSTANTIATE_TEST_SUITE_P(Files, TgaFixtureTest,
                         testing::Values("u16_top.tga", "u16_bottom.tga", "u24_top.tga",
                                         "u24_bottom.tga", "u32_top.tga", "u32_bottom.tga",
                                         "rle24_top.tga", "rle24_bottom.tga", "rle32_top.tga",
                                         "rle32_bottom.tga"));

// Bit 4 of the descriptor (right to left) is not honoured: 0x10 reads as 0x00
// and 0x30 as 0x20, never mirrored.
TEST(TgaDecoderTest, DescriptorBitFourChangesNothing) {
  const RgbImage pattern = Pattern();
  const struct {
    const char* file;
    std::uint8_t descriptor;
  } cases[] = {{"u24_bottom.tga", 0x10},
               {"u24_top.tga", 0x30},
               {"rle32_bottom.tga", 0x18},
               {"rle32_top.tga", 0x38}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Bytes bytes = ReadFileBytes(Fixture(std::string("tga/") + c.file));
    ASSERT_GT(bytes.size(), 18u);
    ASSERT_EQ(bytes[17] | 0x10, c.descriptor);  // only bit 4 is new
    bytes[17] = c.descriptor;
    const DirectResult d = DecodeBytes(bytes);
    ASSERT_TRUE(d.decoded);
    EXPECT_TRUE(d.complete);
    EXPECT_EQ(test::FirstDifference(pattern, d.image), "");
  }
}

// ---- hand-built pixels ------------------------------------------------------

TEST(TgaDecoderTest, SixteenBitPixelsWidenByThreeBitsAndIgnoreTheTopBit) {
  // 0x7FFF, 0x8000, 0x001F (blue), 0x03E0 (green), 0x7C00 (red).
  const Bytes bytes =
      Concat(Header(2, 5, 1, 16), {0xFF, 0x7F, 0x00, 0x80, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C});
  const DirectResult d = DecodeBytes(bytes);
  ASSERT_TRUE(d.decoded);
  EXPECT_TRUE(d.complete);
  const Bytes expected = {248, 248, 248, 0, 0, 0, 248, 0, 0, 0, 248, 0, 0, 0, 248};  // BGR
  EXPECT_EQ(Bytes(d.buffer.begin(), d.buffer.begin() + 15), expected);
}

TEST(TgaDecoderTest, RunAndRawPacketsAtThirtyTwoBits) {
  const Bytes bytes = Concat(Header(10, 7, 1, 32), {0x83, 1, 2, 3, 99,  // run of four
                                                    0x02, 10, 11, 12, 98, 20, 21, 22, 97, 30, 31,
                                                    32, 96});  // three raw pixels
  const DirectResult d = DecodeBytes(bytes);
  ASSERT_TRUE(d.decoded);
  EXPECT_TRUE(d.complete);
  const Bytes expected = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 10, 11, 12, 20, 21, 22, 30, 31, 32};
  EXPECT_EQ(Bytes(d.buffer.begin(), d.buffer.begin() + 21), expected);
}

// A run-length picture 5 wide (stride 16) with packets running across row
// ends comes out exactly like the same picture stored uncompressed.
TEST(TgaDecoderTest, RunLengthRowsCrossRowEndsAndTakeTheStride) {
  constexpr int kW = 5, kH = 3;
  Bytes pixels;  // 15 stored pixels, BGR
  for (int i = 0; i < kW * kH; ++i) {
    const bool in_run = i >= 7 && i < 13;  // one colour from row 1 into row 2
    pixels.insert(pixels.end(), {static_cast<std::uint8_t>(in_run ? 77 : i + 1),
                                 static_cast<std::uint8_t>(in_run ? 88 : 100 + i),
                                 static_cast<std::uint8_t>(in_run ? 99 : 200 - i)});
  }
  Bytes packets = {0x06};  // seven raw: row 0 and two of row 1
  packets.insert(packets.end(), pixels.begin(), pixels.begin() + 21);
  packets.insert(packets.end(), {0x85, 77, 88, 99, 0x01});  // run of six, then two raw
  packets.insert(packets.end(), pixels.begin() + 39, pixels.end());

  for (const std::uint8_t descriptor : {0x00, 0x20}) {
    SCOPED_TRACE(int{descriptor});
    const DirectResult plain = DecodeBytes(Concat(Header(2, kW, kH, 24, descriptor), pixels));
    const DirectResult packed = DecodeBytes(Concat(Header(10, kW, kH, 24, descriptor), packets));
    ASSERT_TRUE(plain.decoded && packed.decoded);
    EXPECT_TRUE(plain.complete);
    EXPECT_TRUE(packed.complete);
    EXPECT_EQ(packed.stride, 16);
    EXPECT_EQ(packed.buffer, plain.buffer);
    EXPECT_EQ(packed.buffer_fault, "");
    // First stored pixel: top left when top-first, bottom left otherwise.
    const std::uint8_t* first = plain.bgr(0, descriptor ? 0 : kH - 1);
    EXPECT_EQ(Bytes(first, first + 3), Bytes(pixels.begin(), pixels.begin() + 3));
  }
}

TEST(TgaDecoderTest, PixelDataFollowsTheIdAndColourMap) {
  const struct {
    std::uint8_t entry_bits;
    std::size_t entry_bytes;
  } cases[] = {{15, 2}, {16, 2}, {24, 3}, {32, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.entry_bits});
    Bytes h = Header(2, 2, 1, 24);
    h[0] = 3;  // ID length
    h[1] = 1;  // a colour map is present
    h[5] = 5;  // five entries
    h[7] = c.entry_bits;
    Bytes bytes = Concat(h, Bytes(3, 0xEE));                // ID
    bytes = Concat(bytes, Bytes(5 * c.entry_bytes, 0xDD));  // colour map
    bytes = Concat(bytes, {1, 2, 3, 4, 5, 6});
    const DirectResult d = DecodeBytes(bytes);
    ASSERT_TRUE(d.decoded);
    EXPECT_TRUE(d.complete);
    EXPECT_EQ(Bytes(d.buffer.begin(), d.buffer.begin() + 6), Bytes({1, 2, 3, 4, 5, 6}));
  }
}

// ---- what is taken and what is refused --------------------------------------

TEST(TgaDecoderTest, ProbeLooksOnlyAtTheTypeByte) {
  for (int type = 0; type < 256; ++type) {
    const Bytes bytes = Concat(Header(static_cast<std::uint8_t>(type), 2, 2, 24), Bytes(12, 1));
    EXPECT_EQ(DecodeBytes(bytes, false).accepted, type == 2 || type == 10) << "type " << type;
  }

  // A text file whose third byte is a line feed is a run-length picture.
  const std::string text = "ab\ncdefghijklmnopq\n";
  const DirectResult d = DecodeBytes(Bytes(text.begin(), text.end()), false);  // 2 GB: no buffer
  EXPECT_TRUE(d.accepted);
  EXPECT_EQ(d.width, 'm' << 8 | 'l');
  EXPECT_EQ(d.height, 'o' << 8 | 'n');
}

TEST(TgaDecoderTest, RefusesFilesTooShortForTheSizeAndFilesThatAreNotRegular) {
  const Bytes whole = Concat(Header(2, 1, 1, 24), {1, 2, 3});
  for (std::size_t length = 0; length < 16; ++length) {
    EXPECT_FALSE(DecodeBytes(Bytes(whole.begin(), whole.begin() + length)).accepted) << length;
  }
  EXPECT_TRUE(DecodeBytes(Bytes(whole.begin(), whole.begin() + 16)).accepted);

  TempDir dir;
  EXPECT_FALSE(DecodeFile(dir.path().string()).accepted);  // a directory
  EXPECT_FALSE(DecodeFile("/dev/null").accepted);
}

TEST(TgaDecoderTest, DepthsItDoesNotDecodeLeaveTheBufferBlack) {
  const struct { std::uint8_t type, depth; } cases[] = {{2, 8}, {2, 15}, {2, 0}, {10, 16}, {10, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int{c.type} << " depth " << int{c.depth});
    const DirectResult d = DecodeBytes(Concat(Header(c.type, 3, 2, c.depth), Bytes(64, 0x81)));
    ASSERT_TRUE(d.decoded);
    EXPECT_FALSE(d.complete);
    EXPECT_TRUE(AllZero(d.buffer.data(), d.buffer.size()));
  }
}

// ---- damaged files ------------------------------------------------------------

// Every cut of every fixture: no read past the file, the pixels decoded before
// the cut stand where they belong, everything after them is black.
TEST(TgaDecoderTest, TruncatedFilesKeepWhatWasDecodedInPlace) {
  const RgbImage pattern = Pattern();
  for (const char* name :
       {"u16_bottom.tga", "u24_top.tga", "u32_bottom.tga", "rle24_bottom.tga", "rle32_top.tga"}) {
    SCOPED_TRACE(name);
    const Bytes whole = ReadFileBytes(Fixture(std::string("tga/") + name));
    const bool top_first = (whole[17] & 0x20) != 0;
    const bool uncompressed = whole[2] == 2;
    const int pixel_bytes = whole[16] / 8;
    int last_count = 0;
    for (std::size_t length = 16; length < whole.size(); ++length) {
      SCOPED_TRACE(length);
      const DirectResult d = DecodeBytes(Bytes(whole.begin(), whole.begin() + length));
      ASSERT_TRUE(d.decoded);
      EXPECT_FALSE(d.complete);
      // Walk the pixels in stored order: a decoded prefix, then black.
      int count = 0;
      bool ended = false;
      for (int r = 0; r < pattern.height; ++r) {
        const int y = top_first ? r : pattern.height - 1 - r;
        for (int x = 0; x < pattern.width; ++x) {
          const std::uint8_t* p = d.bgr(x, y);
          const std::uint8_t* e = pattern.at(x, y);
          const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
          const bool right = p[0] == e[2] && p[1] == e[1] && p[2] == e[0];
          ASSERT_TRUE(ended ? black : (right || black)) << "pixel " << x << "," << y;
          if (black) ended = true;
          if (!black) ++count;
        }
      }
      EXPECT_GE(count, last_count);
      last_count = count;
      if (uncompressed) {
        EXPECT_EQ(count, length > 18 ? static_cast<int>((length - 18) / pixel_bytes) : 0);
      }
      EXPECT_EQ(d.buffer_fault, "");
    }
    EXPECT_GT(last_count, pattern.width * (pattern.height - 1));
  }
}

// Packets that would go past the last pixel stop there.
TEST(TgaDecoderTest, PacketsStopAtTheLastPixel) {
  Bytes raw = {0x7F};  // 128 raw pixels for a 2 x 2 picture
  for (int i = 0; i < 128; ++i) raw.insert(raw.end(), {9, 8, 7});
  const Bytes cases[] = {{0xFF, 9, 8, 7},  // a run of 128
                         raw,
                         {0x81, 9, 8, 7, 0xFF, 9, 8, 7, 0xFF, 1, 1, 1}};
  for (const Bytes& packets : cases) {
    const DirectResult d = DecodeBytes(Concat(Header(10, 2, 2, 24, 0x00), packets));
    ASSERT_TRUE(d.decoded);
    EXPECT_TRUE(d.complete);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 2; ++x) EXPECT_EQ(Bytes(d.bgr(x, y), d.bgr(x, y) + 3), Bytes({9, 8, 7}));
    }
    EXPECT_EQ(d.buffer_fault, "");
  }
}

TEST(TgaDecoderTest, HeaderClaimingMoreThanTheFileHolds) {
  // 1000 x 1000 in a 40-byte file: the few pixels there are, nothing more.
  for (const std::uint8_t type : {2, 10}) {
    Bytes bytes = Concat(Header(type, 1000, 1000, 24), Bytes(22, 0x40));
    const DirectResult d = DecodeBytes(bytes);
    ASSERT_TRUE(d.decoded);
    EXPECT_FALSE(d.complete);
    EXPECT_EQ(d.bgr(0, 0)[0], 0x40);
    EXPECT_TRUE(AllZero(d.bgr(0, 1), d.buffer.size() - d.stride));
  }
  // Pixel data said to start beyond the end of the file.
  Bytes far = Concat(Header(2, 4, 4, 24), Bytes(30, 0x40));
  far[0] = 200;
  const DirectResult d = DecodeBytes(far);
  ASSERT_TRUE(d.decoded);
  EXPECT_FALSE(d.complete);
  EXPECT_TRUE(AllZero(d.buffer.data(), d.buffer.size()));

  // 65535 x 65535 needs a buffer beyond 32 bits: the store refuses it before
  // allocating, and the decoder's copy is dropped (the leak checker watches).
  TempDir dir;
  const std::string path = dir.file("huge.tga");
  WriteFileBytes(path, Concat(Header(2, 65535, 65535, 24), Bytes(22, 0x40)));
  const DirectResult huge = DecodeFile(path, false);
  EXPECT_TRUE(huge.accepted);
  EXPECT_EQ(huge.width, 65535);
  EXPECT_EQ(huge.height, 65535);
  EXPECT_FALSE(DecodeBufferBytes(huge.width, huge.height).has_value());
  DecoderRegistry registry;
  RegisterTgaDecoder(registry);
  RegisterTgaDecoder(registry);
  EXPECT_EQ(registry.count(), 1);
  ImageStore store(registry);
  EXPECT_EQ(store.LoadPicture(1, path.c_str()), nullptr);
}

// ---- the decoder's state -----------------------------------------------------

TEST(TgaDecoderTest, DecodeAndReleaseEndThePictureState) {
  TempDir dir;
  const std::string path = dir.file("p.tga");
  WriteFileBytes(path, Concat(Header(2, 1, 1, 24), {1, 2, 3}));
  FilePtr file(std::fopen(path.c_str(), "rb"));
  ASSERT_TRUE(file);
  TgaDecoder decoder;
  Bytes buffer(8, 0);

  ASSERT_TRUE(decoder.probe(file.get(), path.c_str()));
  EXPECT_TRUE(decoder.decode(buffer.data(), 4));
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), Bytes({1, 2, 3}));
  std::fill(buffer.begin(), buffer.end(), 0);
  EXPECT_FALSE(decoder.decode(buffer.data(), 4));  // the copy went with the first decode
  EXPECT_TRUE(AllZero(buffer.data(), buffer.size()));

  std::rewind(file.get());
  ASSERT_TRUE(decoder.probe(file.get(), path.c_str()));
  decoder.release();
  decoder.release();  // harmless twice
  EXPECT_FALSE(decoder.decode(buffer.data(), 4));
  EXPECT_TRUE(AllZero(buffer.data(), buffer.size()));
}

TEST(FlipRowsTest, ReversesRowOrder) {
  for (const int rows : {0, 1, 2, 3, 4, 5}) {
    SCOPED_TRACE(rows);
    constexpr int kLength = 5;
    Bytes buffer(static_cast<std::size_t>(rows) * kLength + 1, 0xAB);  // one guard byte
    for (int i = 0; i < rows * kLength; ++i) buffer[i] = static_cast<std::uint8_t>(i);
    FlipRows(buffer.data(), rows, kLength);
    for (int r = 0; r < rows; ++r) {
      for (int i = 0; i < kLength; ++i) {
        EXPECT_EQ(buffer[r * kLength + i], (rows - 1 - r) * kLength + i);
      }
    }
    EXPECT_EQ(buffer.back(), 0xAB);
  }
}

}  // namespace
}  // namespace texcut
