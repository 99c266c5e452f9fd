/*
 * Converts between packed 8-bit sRGB pixels and planes of linear-light floats. Both directions
 * share one set of tables: decoding is a plain lookup, and encoding searches the midpoints between
 * decoded values. The image conversions split the rows into ranges that run in parallel, each
 * writing only its own rows.
 */
#include "finish/texture.h"

#include <array>
#include <limits>
#include <cmath>

#include "base/parallel.h"

namespace texcut {

namespace {

double DecodeSrgb(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

struct SrgbTables {
  std::array<float, 256> linear;
  // Where each code value's interval ends in linear light: the midpoints
  // between neighbouring decoded values, so that encoding rounds to the
  // nearest code value in linear light and undoes decoding exactly.
  std::array<float, 255> upper;
  // `upper` averages neighbouring entries of `linear`, so the decode loop has to finish first.
  SrgbTables() {
    for (int v = 0; v < 256; ++v) linear[v] = static_cast<float>(DecodeSrgb(v / 255.0));
    for (int v = 0; v < 255; ++v) upper[v] = 0.5f * (linear[v] + linear[v + 1]);
  }
};

// Built on the first call; C++ lets one thread initialise a local static while others wait, so
// parallel rows may arrive here together.
const SrgbTables& Tables() {
  static const SrgbTables tables;
  return tables;
}

}  // namespace

LinearTexture::LinearTexture(std::int32_t width, std::int32_t height)
    : width_(width), height_(height) {
  for (auto& plane : planes_) plane.resize(pixels());
}

float SrgbToLinear(std::uint8_t value) { return Tables().linear[value]; }

std::uint8_t LinearToSrgb(float linear) {
  const auto& upper = Tables().upper;
  // Binary search over the 255 interval ends: exact, and NaN goes to 0.
  int lo = 0, hi = 255;
  // Written as a negation because every comparison with NaN is false; `linear <= upper[0]` would
  // let NaN through to the search.
  if (!(linear > upper[0])) return 0;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (linear > upper[mid - 1]) lo = mid; else hi = mid;
  }
  // The starting `hi` of 255 was never compared, so the last end is tested here: 2.0 climbs to lo
  // = 254, exceeds upper[254] and gives 255.
  return static_cast<std::uint8_t>(linear > upper[lo] ? hi : lo);
}

LinearTexture ToLinearTexture(const RectifiedImage& image) {
  LinearTexture texture(image.width(), image.height());
  ParallelRange(image.height(), 16, [&](std::int64_t begin, std::int64_t end) {
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      const std::uint32_t* in = image.row(y);
      float* r = texture.row(0, y);
      float* g = texture.row(1, y);
      float* b = texture.row(2, y);
      for (std::int32_t x = 0; x < image.width(); ++x) {
        // The cast keeps the low eight bits, so whatever sits above red is dropped.
        r[x] = SrgbToLinear(static_cast<std::uint8_t>(in[x] >> 16));
        g[x] = SrgbToLinear(static_cast<std::uint8_t>(in[x] >> 8));
        b[x] = SrgbToLinear(static_cast<std::uint8_t>(in[x]));
      }
    }
  });
  return texture;
}

std::optional<RectifiedImage> ToRectifiedImage(const LinearTexture& texture) {
  auto image = RectifiedImage::Create(texture.width(), texture.height());
  if (!image) return std::nullopt;
  ParallelRange(texture.height(), 16, [&](std::int64_t begin, std::int64_t end) {
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      std::uint32_t* out = image->row(y);
      const float* r = texture.row(0, y);
      const float* g = texture.row(1, y);
      const float* b = texture.row(2, y);
      for (std::int32_t x = 0; x < texture.width(); ++x) {
        out[x] = std::uint32_t{LinearToSrgb(r[x])} << 16 | std::uint32_t{LinearToSrgb(g[x])} << 8 |
                 LinearToSrgb(b[x]);
      }
    }
  });
  return image;
}

}  // namespace texcut
