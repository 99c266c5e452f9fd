/*
 * Checks that 8-bit sRGB codes survive the trip to linear light and back, value by value and then
 * over a packed image.
 */
#include "finish/texture.h"

#include <gtest/gtest.h>

#include <limits>

namespace texcut {
namespace {

TEST(LinearLight, EveryCodeValueComesBackAndNeighboursRoundToTheNearest) {
  for (int v = 0; v < 256; ++v) {
    const float linear = SrgbToLinear(static_cast<std::uint8_t>(v));
    EXPECT_EQ(LinearToSrgb(linear), v);
    if (v < 255) {
      const float next = SrgbToLinear(static_cast<std::uint8_t>(v + 1));
      // The midpoint lies in linear light, not between codes; 0.49 and 0.51 avoid the tie, which
      // float rounding could tip either way.
      EXPECT_EQ(LinearToSrgb(linear + 0.49f * (next - linear)), v);
      EXPECT_EQ(LinearToSrgb(linear + 0.51f * (next - linear)), v + 1);
    }
  }
  EXPECT_FLOAT_EQ(SrgbToLinear(255), 1.0f);
  EXPECT_NEAR(SrgbToLinear(128), 0.2158605f, 1e-6);
  EXPECT_EQ(LinearToSrgb(-3.0f), 0);
  EXPECT_EQ(LinearToSrgb(7.0f), 255);
  // NaN fails ordered comparisons, so it can slip through a clamp, and converting it to an integer
  // is undefined.
  EXPECT_EQ(LinearToSrgb(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(LinearLight, AnImageComesBackByteForByte) {
  auto image = RectifiedImage::Create(37, 5);
  ASSERT_TRUE(image);
  for (std::int32_t y = 0; y < 5; ++y)
    for (std::int32_t x = 0; x < 37; ++x)
      image->row(y)[x] = static_cast<std::uint32_t>((x * 7 + y * 131) * 2654435761u) & 0xFFFFFFu;
  const LinearTexture texture = ToLinearTexture(*image);
  // Channel 0 is bits 16 to 23; the round trip alone would miss a channel swap that the way back
  // undoes.
  EXPECT_FLOAT_EQ(texture.at(0, 3, 2), SrgbToLinear(static_cast<std::uint8_t>(image->row(2)[3] >> 16)));
  const auto back = ToRectifiedImage(texture);
  ASSERT_TRUE(back);
  for (std::int32_t y = 0; y < 5; ++y)
    for (std::int32_t x = 0; x < 37; ++x) ASSERT_EQ(back->row(y)[x], image->row(y)[x]) << x << "," << y;
}

}  // namespace
}  // namespace texcut
