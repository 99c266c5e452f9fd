#pragma once

// The row kernel of yuv_rgb.cpp, written for the compiler to vectorise and
// built twice: for the baseline processor there and with AVX2 in
// yuv_rgb_avx2.cpp (inlined into each, so neither build's copy can stand in
// for the other's).

#include <algorithm>
#include <cstdint>

#include "imaging/yuv_rgb.h"

namespace texcut::yuv_rows {

inline constexpr int kFraction = 18;

// Converts `count` pixels of source row `row` from column `x0` on into words.
using RowConverter = void (*)(const YuvPlanes&, const YuvToRgb&, std::int32_t, std::int32_t,
                              std::int32_t, std::uint32_t*);

// The AVX2 build of the kernel for grey or colour, 8-bit or deeper samples;
// null where the processor has no AVX2.
RowConverter Avx2RowConverter(bool grey, bool deep);

// One output row of the shown picture: `count` pixels of source row `row`
// from column `x0` on, as words.
template <typename Sample, bool kGrey>
__attribute__((always_inline)) inline void Row(const YuvPlanes& planes, const YuvToRgb& k,
                                               std::int32_t row, std::int32_t x0,
                                               std::int32_t count, std::uint32_t* out) {
  const auto* y = reinterpret_cast<const Sample*>(planes.plane[0] + row * planes.stride[0]) + x0;
  const std::int32_t ry = k.weight[0][0], gy = k.weight[1][0], by = k.weight[2][0];
  const std::int32_t ro = k.offset[0], go = k.offset[1], bo = k.offset[2];
  auto put = [](std::int32_t r, std::int32_t g, std::int32_t b) {
    r = std::clamp(r >> kFraction, 0, 255);
    g = std::clamp(g >> kFraction, 0, 255);
    b = std::clamp(b >> kFraction, 0, 255);
    return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
           static_cast<std::uint32_t>(b);
  };
  if constexpr (kGrey) {
    for (std::int32_t i = 0; i < count; ++i) {
      const std::int32_t l = y[i];
      out[i] = put(ry * l + ro, gy * l + go, by * l + bo);
    }
  } else {
    const std::int32_t crow = row >> planes.shift_y;
    const auto* u = reinterpret_cast<const Sample*>(planes.plane[1] + crow * planes.stride[1]);
    const auto* v = reinterpret_cast<const Sample*>(planes.plane[2] + crow * planes.stride[2]);
    const std::int32_t rb = k.weight[0][1], rr = k.weight[0][2];
    const std::int32_t gb = k.weight[1][1], gr = k.weight[1][2];
    const std::int32_t bb = k.weight[2][1], br = k.weight[2][2];
    auto pixel = [&](std::int32_t l, std::int32_t cb, std::int32_t cr) {
      return put(ry * l + rb * cb + rr * cr + ro, gy * l + gb * cb + gr * cr + go,
                 by * l + bb * cb + br * cr + bo);
    };
    if (planes.shift_x == 0) {
      u += x0;
      v += x0;
      for (std::int32_t i = 0; i < count; ++i) out[i] = pixel(y[i], u[i], v[i]);
    } else {
      std::int32_t i = 0;
      // An odd first column shares its chroma with the column before it.
      if ((x0 & 1) != 0 && count > 0) {
        out[0] = pixel(y[0], u[x0 >> 1], v[x0 >> 1]);
        i = 1;
      }
      const Sample* cu = u + ((x0 + i) >> 1);
      const Sample* cv = v + ((x0 + i) >> 1);
      for (; i + 1 < count; i += 2, ++cu, ++cv) {
        const std::int32_t cb = *cu, cr = *cv;
        out[i] = pixel(y[i], cb, cr);
        out[i + 1] = pixel(y[i + 1], cb, cr);
      }
      if (i < count) out[i] = pixel(y[i], *cu, *cv);
    }
  }
}

}  // namespace texcut::yuv_rows
