#include "imaging/exif_orientation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace texcut {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A TIFF block with one IFD holding one Orientation entry (tag 0x0112,
// SHORT, one value), in either byte order.
Bytes TiffWithOrientation(std::uint16_t value, bool big_endian, std::uint16_t type = 3) {
  // The tag 0x0112 becomes 01 12 in big-endian order and 12 01 in little-endian order.
  auto put16 = [big_endian](Bytes& b, std::uint16_t v) {
    if (big_endian) {
      b.push_back(static_cast<std::uint8_t>(v >> 8));
      b.push_back(static_cast<std::uint8_t>(v));
    } else {
      b.push_back(static_cast<std::uint8_t>(v));
      b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
  };
  // The halves must swap as well as the bytes inside them: 8 is 00 00 00 08 or 08 00 00 00.
  auto put32 = [&](Bytes& b, std::uint32_t v) {
    if (big_endian) {
      put16(b, static_cast<std::uint16_t>(v >> 16));
      put16(b, static_cast<std::uint16_t>(v));
    } else {
      put16(b, static_cast<std::uint16_t>(v));
      put16(b, static_cast<std::uint16_t>(v >> 16));
    }
  };
  Bytes b = big_endian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
  put16(b, 42);
  // Offsets count from the byte order mark, and mark, magic number and this field take 2 + 2 + 4 =
  // 8 bytes.
  put32(b, 8);  // first IFD
  put16(b, 1);  // one entry
  put16(b, 0x0112);
  put16(b, type);
  put32(b, 1);
  // A SHORT fills the first two bytes of the four-byte value field in either byte order, and the
  // next line pads the rest.
  put16(b, value);
  put16(b, 0);
  put32(b, 0);  // no next IFD
  return b;
}

// The offsets inside the block stay right because they count from the TIFF start, not from this
// header.
Bytes WithExifHeader(Bytes tiff) {
  static constexpr std::uint8_t kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  tiff.insert(tiff.begin(), std::begin(kHeader), std::end(kHeader));
  return tiff;
}

TEST(ExifOrientation, ReadsEveryValueInBothByteOrdersWithOrWithoutHeader) {
  for (std::uint16_t v = 1; v <= 8; ++v) {
    for (const bool big : {false, true}) {
      const Bytes bare = TiffWithOrientation(v, big);
      const Bytes framed = WithExifHeader(bare);
      EXPECT_EQ(ExifOrientation(bare.data(), bare.size()), v) << "bare, big endian " << big;
      EXPECT_EQ(ExifOrientation(framed.data(), framed.size()), v) << "framed, big endian " << big;
    }
  }
}

// Whatever cannot be trusted turns nothing.
TEST(ExifOrientation, DamagedOrAbsentTagsGiveOne) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // A copy of all but the last 10 bytes: resize() here makes GCC at -O1 with
  // the sanitizers warn of a growing fill that cannot happen.
  const Bytes whole = WithExifHeader(TiffWithOrientation(6, false));
  const Bytes truncated(whole.begin(), whole.end() - 10);
  Bytes looping = TiffWithOrientation(6, false);
  looping[looping.size() - 4] = 8;  // the next IFD is the first again
  const Case cases[] = {
      {"value 0", WithExifHeader(TiffWithOrientation(0, false))},
      {"value 9", WithExifHeader(TiffWithOrientation(9, true))},
      {"value 65535", WithExifHeader(TiffWithOrientation(65535, false))},
      {"a LONG instead of a SHORT", WithExifHeader(TiffWithOrientation(6, false, 4))},
      {"cut inside the entry", truncated},
      {"no TIFF header", Bytes{'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 42, 0, 8, 0, 0, 0}},
      {"empty", Bytes{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExifOrientation(c.bytes.data(), c.bytes.size()), 1) << c.what;
  }
  // An IFD chain that loops back on itself is read once.
  EXPECT_EQ(ExifOrientation(looping.data(), looping.size()), 6);
}

}  // namespace
}  // namespace texcut
