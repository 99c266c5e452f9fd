/*
 * Checks finishing through its entry points: the size check turns a texture away by its dimensions
 * alone, and FinishImage with tiling on must give, pixel for pixel, what MakeTileable gives for
 * the same picture.
 */
#include "finish/finishing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "finish/tiling.h"

namespace texcut {
namespace {

RectifiedImage Ramp(std::int32_t width, std::int32_t height) {
  auto image = RectifiedImage::Create(width, height);
  EXPECT_TRUE(image);
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t grain = (static_cast<std::uint32_t>(x * 73 + y * 151) * 2654435761u) >> 28;
      // At a width of 128 the level runs from 40 at the left to 40 + 148 at the right, plus 0 to
      // 15 of grain, so it peaks at 203 and fits a byte without clamping.
      const std::uint32_t v = 40 + static_cast<std::uint32_t>(x * 150 / width) + grain;
      image->row(y)[x] = v << 16 | v << 8 | v;
    }
  return std::move(*image);
}

TEST(Finishing, TilingRunsAfterTheLightAndTooSmallATextureIsRefusedFirst) {
  FinishOptions tile;
  tile.tile = true;
  EXPECT_TRUE(tile.any());
  const auto why = CheckFinishing(tile, 63, 200);
  ASSERT_TRUE(why);
  EXPECT_EQ(*why, "a texture of 63 x 200 is too small to tile: it needs at least 64 x 64 pixels");
  EXPECT_FALSE(CheckFinishing(tile, 64, 64));

  // The pipeline's tile is MakeTileable's of the same texture: the ramp's
  // step of 150 levels across the wrap is gone.
  const RectifiedImage ramp = Ramp(128, 96);
  // Filled beforehand, so that the comparison with the direct call's note fails if FinishImage
  // does not write one.
  std::string note = "unset";
  const auto finished = FinishImage(ramp, tile, &note);
  ASSERT_TRUE(finished);
  auto direct = MakeTileable(ToLinearTexture(ramp), TileOptions{});
  ASSERT_TRUE(std::holds_alternative<TileResult>(direct));
  const auto expected = ToRectifiedImage(std::get<TileResult>(direct).texture);
  ASSERT_TRUE(expected);
  EXPECT_EQ(note, std::get<TileResult>(direct).note);
  int wrap_step = 0;
  for (std::int32_t y = 0; y < 96; ++y) {
    for (std::int32_t x = 0; x < 128; ++x) ASSERT_EQ(finished->row(y)[x], expected->row(y)[x]);
    wrap_step = std::max(wrap_step, std::abs(static_cast<int>(finished->row(y)[0] & 0xFF) -
                                             static_cast<int>(finished->row(y)[127] & 0xFF)));
  }
  // On the untouched ramp the two edge columns differ by 133 to 163 levels, far above this limit.
  EXPECT_LT(wrap_step, 40);
}

}  // namespace
}  // namespace texcut
