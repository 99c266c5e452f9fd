#include "imaging/photo_metadata.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace texcut {
namespace {

using Bytes = std::vector<std::uint8_t>;

void PutChunk(Bytes& png, const char* type, const Bytes& data) {
  const auto n = static_cast<std::uint32_t>(data.size());
  for (int i = 3; i >= 0; --i) png.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, png.data() + start, static_cast<uInt>(png.size() - start)));
  for (int i = 3; i >= 0; --i) png.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
}

Bytes Deflate(const Bytes& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

// A 1 x 1 RGB PNG whose iCCP chunk holds `profile` (deflated) before its
// image data.
Bytes PngWithProfile(const Bytes& profile) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutChunk(png, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0});
  Bytes iccp = {'p', 0, 0};
  const Bytes packed = Deflate(profile);
  iccp.insert(iccp.end(), packed.begin(), packed.end());
  PutChunk(png, "iCCP", iccp);
  PutChunk(png, "IDAT", Deflate({0, 10, 20, 30}));
  PutChunk(png, "IEND", {});
  return png;
}

// A profile that inflates to far more than any real one (40 kilobytes
// inflating to 40 MB, as its own header claims) is refused by the bound on
// what a chunk may claim (16 MB) rather than inflated; a real profile in
// the same place is read back whole.
TEST(PhotoMetadata, ProfileBombsAreRefusedRealProfilesRead) {
  test::TempDir dir;
  const Bytes real = test::ReadFileBytes(test::Fixture("modern/display-p3.icc"));
  ASSERT_FALSE(real.empty());
  // The real profile's header and tags, its length field saying 40 MB and
  // that many bytes (zeros after the tags) behind it.
  Bytes bomb = real;
  const std::uint32_t claimed = 40u << 20;
  bomb.resize(claimed);
  for (int i = 0; i < 4; ++i) bomb[i] = static_cast<std::uint8_t>(claimed >> (24 - 8 * i));
  test::WriteFileBytes(dir.file("real.png"), PngWithProfile(real));
  test::WriteFileBytes(dir.file("bomb.png"), PngWithProfile(bomb));

  EXPECT_EQ(ReadPhotoMetadata(dir.file("real.png").c_str()).color.icc, real);
  const PhotoMetadata meta = ReadPhotoMetadata(dir.file("bomb.png").c_str());
  EXPECT_TRUE(meta.color.icc.empty());
  EXPECT_EQ(meta.orientation, 1);
}

}  // namespace
}  // namespace texcut
