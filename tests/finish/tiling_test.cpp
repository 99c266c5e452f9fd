#include "finish/tiling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <variant>

#include "base/worker_pool.h"
#include "finish/tile_period.h"

namespace texcut {
namespace {

// Smooth random grain: white noise summed over a few octaves of a 3x3
// box, so that neighbouring pixels are alike as in a photo.
LinearTexture Grain(std::int32_t w, std::int32_t h, unsigned seed, float amplitude) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> noise(static_cast<std::size_t>(w) * h);
  for (float& v : noise) v = uniform(random);
  LinearTexture texture(w, h);
  for (int c = 0; c < 3; ++c)
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x) {
        float sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            sum += noise[static_cast<std::size_t>((y + dy + h) % h) * w + (x + dx + w) % w];
        texture.at(c, x, y) = 0.4f + 0.1f * c + amplitude * sum / 9;
      }
  return texture;
}

// Staggered brick: courses `course` high, bricks `length` long, mortar
// two pixels wide, with grain on top.
LinearTexture Brick(std::int32_t w, std::int32_t h, double length, std::int32_t course) {
  LinearTexture texture = Grain(w, h, 11, 0.05f);
  for (std::int32_t y = 0; y < h; ++y) {
    const std::int32_t row = y / course;
    const double offset = (row % 2) * length / 2;
    for (std::int32_t x = 0; x < w; ++x) {
      const double along = std::fmod(x + offset, length);
      const bool mortar = y % course < 2 || along < 2;
      if (!mortar) continue;
      for (int c = 0; c < 3; ++c) texture.at(c, x, y) = 0.85f;
    }
  }
  return texture;
}

TileResult Tiled(std::variant<TileResult, std::string> result) {
  if (const auto* error = std::get_if<std::string>(&result)) ADD_FAILURE() << *error;
  return std::move(std::get<TileResult>(result));
}

// Mean absolute step from line i to line i + 1 (wrapping), over all
// channels: columns when `across`, else rows.
double Step(const LinearTexture& t, bool across, std::int32_t i) {
  const std::int32_t lines = across ? t.width() : t.height();
  const std::int32_t length = across ? t.height() : t.width();
  const std::int32_t next = (i + 1) % lines;
  double sum = 0;
  for (int c = 0; c < 3; ++c)
    for (std::int32_t j = 0; j < length; ++j)
      sum += across ? std::abs(t.at(c, next, j) - t.at(c, i, j)) : std::abs(t.at(c, j, next) - t.at(c, j, i));
  return sum / (3.0 * length);
}

// The step across the wrap against the steps beside it.
double SeamRatio(const LinearTexture& t, bool across) {
  const std::int32_t n = across ? t.width() : t.height();
  auto step = [&](std::int32_t i) { return Step(t, across, i); };
  double beside = 0;
  for (std::int32_t d = 1; d <= 4; ++d) beside += step(d) + step(n - 1 - d);
  return step(n - 1) / (beside / 8);
}

// The distances between the middles of the bright (mortar) runs of a line.
std::vector<double> MortarGaps(const std::vector<float>& line) {
  std::vector<double> centres;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] < 0.6f) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && line[end] >= 0.6f) ++end;
    if (i > 0 && end < line.size()) centres.push_back(0.5 * (i + end - 1));
    i = end;
  }
  std::vector<double> gaps;
  for (std::size_t i = 1; i < centres.size(); ++i) gaps.push_back(centres[i] - centres[i - 1]);
  return gaps;
}

TEST(Tiling, TheWrapOfAStrongStepIsClosedBothWays) {
  // Grain on a ramp of light across and down: the edges differ by far more
  // than any neighbours do.
  LinearTexture texture = Grain(160, 120, 3, 0.3f);
  for (int c = 0; c < 3; ++c)
    for (std::int32_t y = 0; y < 120; ++y)
      for (std::int32_t x = 0; x < 160; ++x) texture.at(c, x, y) += 0.004f * x + 0.003f * y;
  ASSERT_GT(SeamRatio(texture, true), 4.0);
  ASSERT_GT(SeamRatio(texture, false), 4.0);
  const TileResult tile = Tiled(MakeTileable(texture, {}));
  ASSERT_EQ(tile.texture.width(), 160);
  ASSERT_EQ(tile.texture.height(), 120);
  EXPECT_EQ(tile.note, "");
  for (bool across : {true, false}) {
    const double ratio = SeamRatio(tile.texture, across);
    EXPECT_GT(ratio, 0.6) << across;
    EXPECT_LT(ratio, 1.4) << across;
  }
}

TEST(Tiling, EveryThreadCountMakesTheSameBytes) {
  // Grain (cut and blended only) and a wall (resampled to whole bricks too).
  for (const LinearTexture& texture : {Grain(200, 150, 5, 0.3f), Brick(241, 120, 25.1, 12)}) {
    const TileResult one = [&] {
      const WorkerPool pool(1);
      return Tiled(MakeTileable(texture, {}));
    }();
    const WorkerPool pool(4);
    const TileResult many = Tiled(MakeTileable(texture, {}));
    ASSERT_EQ(one.note, many.note);
    for (int c = 0; c < 3; ++c)
      ASSERT_TRUE(std::equal(one.texture.plane(c), one.texture.plane(c) + one.texture.pixels(), many.texture.plane(c)))
          << texture.width() << " " << c;
  }
}

TEST(Tiling, PixelsAwayFromTheSeamsAreKept) {
  // Beyond an eighth of each side from the wraps every pixel is the
  // input's: a small texture's seam does not reach over half of it.
  for (const auto& [w, h] : {std::pair{200, 150}, std::pair{160, 128}, std::pair{480, 96}}) {
    const LinearTexture texture = Grain(w, h, 5, 0.3f);
    const TileResult tile = Tiled(MakeTileable(texture, {}));
    ASSERT_EQ(tile.texture.width(), w);
    ASSERT_EQ(tile.texture.height(), h);
    // The least band is 16 pixels (an overlap of 8 and as much beyond).
    const std::int32_t bx = std::max(16, w / 8);
    const std::int32_t by = std::max(16, h / 8);
    std::int64_t changed = 0;
    for (int c = 0; c < 3; ++c)
      for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
          const bool far = x >= bx && x < w - bx && y >= by && y < h - by;
          if (far) {
            ASSERT_EQ(tile.texture.at(c, x, y), texture.at(c, x, y)) << w << "x" << h << " " << c << " " << x << "," << y;
          } else if (tile.texture.at(c, x, y) != texture.at(c, x, y)) {
            ++changed;
          }
        }
    EXPECT_GT(changed, 0) << w << "x" << h;
  }
}

// The spread of a region's fine detail against its mean: grain's contrast
// as it looks, whatever the light on it.
double RelativeDetail(const LinearTexture& t, std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1) {
  double sum = 0, detail = 0;
  std::int64_t n = 0;
  for (std::int32_t y = y0; y < y1; ++y)
    for (std::int32_t x = x0; x < x1; ++x) {
      const float v = t.at(1, x, y);
      const float around = 0.25f * (t.at(1, x - 1, y) + t.at(1, x + 1, y) + t.at(1, x, y - 1) + t.at(1, x, y + 1));
      sum += v;
      detail += (v - around) * (v - around);
      ++n;
    }
  return std::sqrt(detail / n) / (sum / n);
}

TEST(Tiling, EvensABrightEndAgainstADarkOneWithoutChangingItsContrast) {
  // Grain lit from dim on the left to ten times as bright on the right: the
  // band beside the wrap is evened by a gain, so its grain keeps its
  // contrast against its brightness on both sides (an added offset would
  // halve it on the dark side and raise it on the bright one).
  const std::int32_t w = 256, h = 128;
  LinearTexture texture = Grain(w, h, 7, 0.3f);
  for (int c = 0; c < 3; ++c)
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x) texture.at(c, x, y) *= 0.06f * std::pow(10.0f, x / (w - 1.0f));
  const TileResult tile = Tiled(MakeTileable(texture, {}));
  ASSERT_LT(SeamRatio(tile.texture, true), 1.4);
  // Between the strip (8 columns either side of the wrap) and the band's
  // end, away from the other wrap.
  for (const auto& [x0, x1] : {std::pair{9, 28}, std::pair{w - 28, w - 9}}) {
    const double before = RelativeDetail(texture, x0, x1, 24, h - 24);
    const double after = RelativeDetail(tile.texture, x0, x1, 24, h - 24);
    EXPECT_NEAR(after / before, 1.0, 0.05) << x0;
  }
}

TEST(Tiling, ABrickWallKeepsItsCoursesAndJointsAcrossTheWrap) {
  // 9.6 bricks across: the wall is brought to 10 whole ones, and the joints
  // keep their spacing across the wrap as they do everywhere else.
  const double length = 25.1;
  const LinearTexture texture = Brick(241, 120, length, 12);
  const TexturePeriod found = FindTexturePeriod(texture);
  ASSERT_FALSE(found.x.empty());
  ASSERT_FALSE(found.y.empty());
  EXPECT_NEAR(found.x.front(), length, 0.3);
  EXPECT_NEAR(found.y.front(), 24, 0.3);
  const TileResult tile = Tiled(MakeTileable(texture, {}));
  ASSERT_EQ(tile.texture.width(), 241);
  EXPECT_NE(tile.note.find("10 periods"), std::string::npos) << tile.note;
  EXPECT_NEAR(tile.scale_x, 241 / (10 * length), 0.01);
  // The joints along two courses and the mortar rows down the wall, over
  // two copies side by side: every brick as long as the others, every
  // course as high, the wrap included.
  const LinearTexture& t = tile.texture;
  for (std::int32_t y : {54, 66}) {
    std::vector<float> line(2 * t.width());
    for (std::int32_t x = 0; x < 2 * t.width(); ++x) line[x] = t.at(1, x % t.width(), y);
    const std::vector<double> gaps = MortarGaps(line);
    ASSERT_GE(gaps.size(), 15u) << y;
    for (double gap : gaps) EXPECT_NEAR(gap, 24.1, 2.5) << "course at " << y;
  }
  std::vector<float> rows(2 * t.height());
  for (std::int32_t y = 0; y < 2 * t.height(); ++y) {
    double sum = 0;
    for (std::int32_t x = 0; x < t.width(); ++x) sum += t.at(1, x, y % t.height());
    rows[y] = static_cast<float>(sum / t.width());
  }
  const std::vector<double> gaps = MortarGaps(rows);
  ASSERT_GE(gaps.size(), 15u);
  for (double gap : gaps) EXPECT_NEAR(gap, 12, 1.5) << "rows";
}

TEST(Tiling, RefusesTooSmallATextureOrTargetWithTheLeastSize) {
  struct Case {
    std::int32_t w, h, target_w, target_h;
  };
  for (const Case& c : {Case{63, 200, 0, 0}, Case{200, 40, 0, 0}, Case{100, 100, 10, 100}, Case{100, 100, 100, -1}}) {
    const auto result = MakeTileable(Grain(c.w, c.h, 1, 0.1f), {c.target_w, c.target_h});
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.w << "x" << c.h;
    EXPECT_NE(std::get<std::string>(result).find("64"), std::string::npos) << std::get<std::string>(result);
  }
  EXPECT_TRUE(std::holds_alternative<TileResult>(MakeTileable(Grain(64, 64, 1, 0.1f), {})));
}

TEST(Tiling, ATargetSizeIsMetAndStillTiles) {
  const TileResult tile = Tiled(MakeTileable(Grain(150, 100, 9, 0.3f), {128, 128}));
  ASSERT_EQ(tile.texture.width(), 128);
  ASSERT_EQ(tile.texture.height(), 128);
  EXPECT_NE(tile.note.find("resampled"), std::string::npos);
  EXPECT_LT(SeamRatio(tile.texture, true), 1.4);
  EXPECT_LT(SeamRatio(tile.texture, false), 1.4);
}

}  // namespace
}  // namespace texcut
