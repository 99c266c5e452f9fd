#include "imaging/heif_grid.h"

#include <gtest/gtest.h>

#include <vector>

#include "imaging/image_store.h"
#include "imaging/modern_decoders.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

std::optional<std::pair<std::uint32_t, std::uint32_t>> GridOf(const std::vector<std::uint8_t>& b) {
  return HeifGridOutputSize(b.data(), b.size());
}

// A grid's descriptor read where libheif reads it, including past its idat
// box (heif-enc itself wraps every HEIC in a grid of one tile, its output
// the picture's size); an AVIF of one coded image has none. Every cut of
// each file gives the same answer or none, and is read without running
// past its end (the sanitizer build watches).
TEST(HeifGrid, ReadsTheDescriptorLibheifReads) {
  struct Case {
    const char* file;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> grid;
  };
  const Case cases[] = {
      {"fuzz_modern/heif-grid-beyond-ispe-549-bytes", std::pair{14441u, 27759u}},
      {"modern/small.heic", std::pair{32u, 24u}},
      {"modern/deep.heic", std::pair{24u, 32u}},
      {"modern/alpha.avif", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto bytes = test::ReadFileBytes(test::Fixture(c.file));
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(GridOf(bytes), c.grid);
    for (std::size_t keep = 0; keep < bytes.size(); keep += 5) {
      const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + keep);
      const auto size = GridOf(cut);
      EXPECT_TRUE(!size || size == c.grid) << "cut to " << keep;
    }
  }
}

// Derived primary images, an overlay and an identity of a grid: the size
// libheif assembles is read from the derivation, and where it outgrows the
// image-size property the store's bound and a batch's reckoning go by, the
// file is refused before decoding (the two bombs took 1.5 GB each); the
// honest ones load at their size.
TEST(HeifDerived, APictureLargerThanItsPropertyIsRefused) {
  struct Case {
    const char* file;
    std::pair<std::uint32_t, std::uint32_t> derived;
    bool loads;
  };
  const Case cases[] = {
      {"overlay-16000x16000-under-256x192.heic", {16000u, 16000u}, false},
      {"identity-of-16128x16128-grid-under-256x192.heic", {16128u, 16128u}, false},
      {"overlay-of-the-tile.heic", {32u, 24u}, true},
      {"identity-of-a-grid-of-the-tile.heic", {32u, 24u}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = test::Fixture(std::string("heif_derived/") + c.file);
    const auto bytes = test::ReadFileBytes(path);
    EXPECT_EQ(HeifDerivedOutputSize(bytes.data(), bytes.size()), c.derived);
    EXPECT_EQ(HeifGridOutputSize(bytes.data(), bytes.size()), std::nullopt);  // no primary grid
    DecoderRegistry registry;
    RegisterAllDecoders(registry);
    ImageStore store(registry);
    const SourceHandle picture = store.LoadPicture(1, path.c_str());
    EXPECT_EQ(picture != nullptr, c.loads);
    const auto size = store.PictureSize(path.c_str());
    EXPECT_EQ(size.has_value(), c.loads);
    if (c.loads && picture != nullptr && size) {
      EXPECT_EQ(picture->width(), 32);
      EXPECT_EQ(picture->height(), 24);
      EXPECT_EQ(*size, (std::pair<std::int32_t, std::int32_t>{32, 24}));
    }
    for (std::size_t keep = 0; keep < bytes.size(); keep += 7) {
      const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + keep);
      const auto derived = HeifDerivedOutputSize(cut.data(), cut.size());
      EXPECT_TRUE(!derived || derived == c.derived) << "cut to " << keep;
    }
  }
}

}  // namespace
}  // namespace texcut
