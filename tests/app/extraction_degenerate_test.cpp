// The extraction with corners wherever the editor lets them go, including
// quads that are crossed, folded flat or shrunk to a point: at every texture
// size, every output pixel must come from the texture.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/extraction.h"
#include "app/offscreen_window.h"
#include "app/session.h"
#include "render/sprites.h"
#include "saving/bmp_writer.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

constexpr std::int32_t kTextureSide = 64;
constexpr std::uint32_t kBlue = 0x80;

// Texel (x, y) of the picture: red tells the column, green the row, blue is
// the same everywhere. No texel is black, so the colour key drops none, and
// every texel differs from every other.
std::uint32_t TexelAt(std::int32_t x, std::int32_t y) {
  return static_cast<std::uint32_t>(4 * x + 2) << 16 | static_cast<std::uint32_t>(4 * y + 2) << 8 |
         kBlue;
}

std::string WritePicture(const test::TempDir& dir) {
  std::vector<std::uint32_t> pixels(kTextureSide * kTextureSide);
  for (std::int32_t y = 0; y < kTextureSide; ++y) {
    for (std::int32_t x = 0; x < kTextureSide; ++x) pixels[y * kTextureSide + x] = TexelAt(x, y);
  }
  const std::string path = dir.file("picture.bmp");
  const SurfaceView view{reinterpret_cast<const std::uint8_t*>(pixels.data()), kTextureSide,
                         kTextureSide, kTextureSide * 4, 32, {}};
  EXPECT_EQ(WriteSurfaceBmp(view, path.c_str()), 1);
  return path;
}

// Corner sets as fractions of N, in eighths: P1, P2, P3, P4.
struct Corners {
  const char* name;
  int eighths[8];
};

const Corners kCornerSets[] = {
    {"all at the top left", {0, 0, 0, 0, 0, 0, 0, 0}},
    {"all at the centre", {4, 4, 4, 4, 4, 4, 4, 4}},
    {"all at the bottom right", {8, 8, 8, 8, 8, 8, 8, 8}},
    {"all at the top right", {8, 0, 8, 0, 8, 0, 8, 0}},
    {"three on the diagonal", {0, 0, 4, 4, 8, 8, 0, 8}},
    {"three on the top edge", {0, 0, 4, 0, 8, 0, 3, 5}},
    {"P1 P2 P4 on a line", {1, 1, 4, 4, 8, 2, 7, 7}},
    {"pairs coincident, side by side", {0, 0, 0, 0, 8, 8, 8, 8}},
    {"pairs coincident, crosswise", {2, 2, 6, 6, 2, 2, 6, 6}},
    {"bow-tie", {0, 0, 8, 8, 8, 0, 0, 8}},
    {"all on the left edge", {0, 0, 0, 3, 0, 8, 0, 5}},
    {"all on the bottom edge", {0, 8, 8, 8, 8, 8, 0, 8}},
    {"far corners only", {8, 8, 8, 0, 8, 8, 0, 8}},
    {"mirrored left to right", {8, 0, 0, 0, 0, 8, 8, 8}},
    {"upside down", {0, 8, 8, 8, 8, 0, 0, 0}},
    {"one corner far out", {0, 0, 0, 0, 8, 8, 0, 0}},
};

CornerSet Scaled(const Corners& c, std::int32_t n) {
  auto at = [&](int i) { return Point{c.eighths[2 * i] * n / 8, c.eighths[2 * i + 1] * n / 8}; };
  return {at(0), at(1), at(2), at(3)};
}

// A quad one pixel across, at the centre and at the far corner.
CornerSet Tiny(std::int32_t at) {
  return {{at, at}, {at + 1, at}, {at + 1, at + 1}, {at, at + 1}};
}

// Which 24-bit colours the texture holds, one flag each.
using ColourSet = std::vector<bool>;

// Checks every pixel of the result sprite; returns the first fault or "".
// Point sampling must give texels of the texture and nothing else; the
// bilinear blend of the editor's quality mixes neighbouring texels, which all
// carry the same blue.
std::string CheckResult(Session& session, std::int32_t n, bool point,
                        const ColourSet& texels) {
  SpriteRecord* result = session.display().sprites().FindSprite(kResultSprite);
  if (result == nullptr || !result->surface) return "no result sprite";
  const Surface& s = *result->surface;
  if (s.width() != n || s.height() != n) return "result of the wrong size";
  for (std::int32_t y = 0; y < n; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(s.row(y));
    for (std::int32_t x = 0; x < n; ++x) {
      const std::uint32_t p = row[x] & 0xFFFFFF;
      const bool ok = point ? texels[p] : (p & 0xFF) == kBlue;
      if (!ok) {
        return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is " +
               std::to_string(p);
      }
    }
  }
  return "";
}

class ExtractionDegenerate : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(ExtractionDegenerate, EveryPixelComesFromTheTexture) {
  test::TempDir dir;
  const std::string picture = WritePicture(dir);
  const std::int32_t n = GetParam();
  // The window outlives the session, whose shutdown still talks to it.
  OffscreenWindow window;
  Session session;
  ASSERT_TRUE(OpenEditorSurface(session, window, n)) << n;
  ASSERT_EQ(PrepareTexture(session, picture.c_str(),
                           TextureDimensions{kTextureSide, kTextureSide}),
            SetupResult::kOk);
  // The texels really in the texture, whatever the stretch onto it did.
  ColourSet texels(std::size_t{1} << 24);
  std::size_t distinct = 0;
  const Surface& texture = *session.display().sprites().FindSprite(kTextureSprite)->surface;
  for (std::int32_t y = 0; y < texture.height(); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(texture.row(y));
    for (std::int32_t x = 0; x < texture.width(); ++x) {
      distinct += !texels[row[x] & 0xFFFFFF];
      texels[row[x] & 0xFFFFFF] = true;
    }
  }
  ASSERT_EQ(distinct, std::size_t{kTextureSide} * kTextureSide);
  ASSERT_FALSE(texels[0]);  // no black texel

  std::vector<std::pair<std::string, CornerSet>> sets;
  for (const Corners& c : kCornerSets) sets.emplace_back(c.name, Scaled(c, n));
  sets.emplace_back("tiny at the centre", Tiny(n / 2));
  sets.emplace_back("tiny at the far corner", Tiny(n - 1));

  // The editor's states (bilinear magnification) first, then point sampling.
  for (const bool point : {false, true}) {
    ApplyEditorStates(session, n);
    if (point) session.renderer().SetQuadQuality(0);
    for (const auto& [name, corners] : sets) {
      ASSERT_TRUE(RenderExtraction(session, n, corners)) << name << " at N = " << n;
      const std::string fault = CheckResult(session, n, point, texels);
      EXPECT_EQ(fault, "") << name << " at N = " << n << (point ? ", point" : ", bilinear");
    }
  }
}

// Every texture size the program offers.
INSTANTIATE_TEST_SUITE_P(Sizes, ExtractionDegenerate,
                         ::testing::Values(64, 128, 256, 512, 1024, 2048, 4096),
                         [](const auto& info) { return "N" + std::to_string(info.param); });

}  // namespace
}  // namespace texcut
