#include "imaging/heif_grid.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace texcut
