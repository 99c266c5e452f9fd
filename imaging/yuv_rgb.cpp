/*
 * Turns a cropped part of a planar YUV picture into RGB words or BGR bytes, in two steps the
 * caller runs in order. The colour description, range and depth are first worked out in floating
 * point and rounded to fixed-point weights and offsets. The conversion then picks a row kernel for
 * the sample size and for grey or colour, and reduces the turn and mirroring to constant steps
 * through the target. Bands of source rows run in parallel, sharing only data they read and
 * writing separate pixels.
 */
#include "imaging/yuv_rgb.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base/parallel.h"
#include "imaging/yuv_rgb_rows.h"

namespace texcut {

namespace {

// Green's weight is not stored: it is what the other two leave of 1.
struct Luma {
  double kr;
  double kb;
};

// The red and blue luma weights a chroma-derived matrix takes from the
// colour primaries (H.273, equations for MatrixCoefficients 12 and 13).
Luma FromPrimaries(int colour_primaries) {
  // x, y of red, green, blue and white.
  using Primaries = std::array<double, 8>;
  constexpr Primaries kBt709{0.640, 0.330, 0.300, 0.600, 0.150, 0.060, 0.3127, 0.3290};
  Primaries p = kBt709;
  switch (colour_primaries) {
    case 4: p = {0.67, 0.33, 0.21, 0.71, 0.14, 0.08, 0.310, 0.316}; break;
    case 5: p = {0.64, 0.33, 0.29, 0.60, 0.15, 0.06, 0.3127, 0.3290}; break;
    case 6:
    case 7: p = {0.630, 0.340, 0.310, 0.595, 0.155, 0.070, 0.3127, 0.3290}; break;
    case 8: p = {0.681, 0.319, 0.243, 0.692, 0.145, 0.049, 0.310, 0.316}; break;
    case 9: p = {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290}; break;
    case 10: p = {1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0 / 3, 1.0 / 3}; break;
    case 11: p = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.314, 0.351}; break;
    case 12: p = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290}; break;
    case 22: p = {0.630, 0.340, 0.295, 0.605, 0.155, 0.077, 0.3127, 0.3290}; break;
    // Primaries 1 and the unlisted codes keep the BT.709 values set above.
    default: break;
  }
  const double xr = p[0], yr = p[1], xg = p[2], yg = p[3], xb = p[4], yb = p[5], xw = p[6], yw = p[7];
  const double zr = 1 - xr - yr, zg = 1 - xg - yg, zb = 1 - xb - yb, zw = 1 - xw - yw;
  const double denominator =
      yw * (xr * (yg * zb - yb * zg) + xg * (yb * zr - yr * zb) + xb * (yr * zg - yg * zr));
  // Primaries lying on one line, or a white with y of 0, have no solution; the BT.601 weights
  // stand in and avoid a division by zero.
  if (denominator == 0) return {0.299, 0.114};
  // Each weight is the share of white's luminance its primary supplies when the three add up to
  // white. With code 10, red and blue have y = 0, so both weights come out 0 and green carries all
  // the luma.
  const double kr = yr * (xw * (yg * zb - yb * zg) + yw * (xb * zg - xg * zb) + zw * (xg * yb - xb * yg)) /
                    denominator;
  const double kb = yb * (xw * (yr * zg - yg * zr) + yw * (xg * zr - xr * zg) + zw * (xr * yg - xg * yr)) /
                    denominator;
  return {kr, kb};
}

Luma LumaWeights(int matrix_coefficients, int colour_primaries) {
  switch (matrix_coefficients) {
    case 1: return {0.2126, 0.0722};
    case 4: return {0.30, 0.11};
    case 7: return {0.212, 0.087};
    case 9:
    case 10: return {0.2627, 0.0593};
    case 12:
    case 13: return FromPrimaries(colour_primaries);
    default: return {0.299, 0.114};  // 5, 6, unspecified and the rest
  }
}

using yuv_rows::RowConverter;

// Gives the always-inlined kernel a function of its own, with the signature a RowConverter pointer
// needs, built for the baseline processor.
template <typename Sample, bool kGrey>
void ConvertRow(const YuvPlanes& planes, const YuvToRgb& k, std::int32_t row, std::int32_t x0,
                std::int32_t count, std::uint32_t* out) {
  yuv_rows::Row<Sample, kGrey>(planes, k, row, x0, count, out);
}

RowConverter ChooseRow(const YuvPlanes& planes, YuvKernels kernels) {
  const bool grey = planes.plane[1] == nullptr || planes.plane[2] == nullptr;
  const bool deep = planes.depth > 8;
  if (kernels == YuvKernels::kFastest) {
    // Null means the processor has no AVX2, and the choice falls through to the baseline rows.
    if (const RowConverter avx2 = yuv_rows::Avx2RowConverter(grey, deep)) return avx2;
  }
  if (deep) return grey ? ConvertRow<std::uint16_t, true> : ConvertRow<std::uint16_t, false>;
  return grey ? ConvertRow<std::uint8_t, true> : ConvertRow<std::uint8_t, false>;
}

// Where crop pixel (u, v) lands in the shown picture: at
// (x0 + u * ux + v * vx, y0 + u * uy + v * vy).
struct Steps {
  std::int64_t x0, y0, ux, uy, vx, vy;
};

// The mapping is affine, so the images of (0, 0), (1, 0) and (0, 1) fix it whole, even for a crop
// one pixel wide where (1, 0) lies outside. A 4 x 2 crop turned once sends (u, v) to (v, 3 - u):
// origin (0, 3), u step (0, -1), v step (1, 0).
Steps TurnSteps(const PictureTurn& turn) {
  const std::int32_t w = turn.crop.width();
  const std::int32_t h = turn.crop.height();
  const std::int32_t sw = turn.shown_width();
  const std::int32_t sh = turn.shown_height();
  auto place = [&](std::int64_t u, std::int64_t v) {
    // Anticlockwise quarter turns: (u, v) in a picture W wide goes to
    // (v, W - 1 - u) in the turned one.
    std::int64_t x = u, y = v, width = w, height = h;
    for (int q = 0; q < turn.quarter_turns % 4; ++q) {
      const std::int64_t nx = y, ny = width - 1 - x;
      x = nx;
      y = ny;
      std::swap(width, height);
    }
    // Mirroring comes after the turns, so it measures against the shown size, not the crop's.
    if (turn.flip_rows) y = sh - 1 - y;
    if (turn.flip_columns) x = sw - 1 - x;
    return std::array<std::int64_t, 2>{x, y};
  };
  const auto o = place(0, 0), a = place(1, 0), b = place(0, 1);
  return {o[0], o[1], a[0] - o[0], a[1] - o[1], b[0] - o[0], b[1] - o[1]};
}

}  // namespace

YuvToRgb MakeYuvToRgb(int matrix_coefficients, int colour_primaries, bool full_range, int depth) {
  depth = std::clamp(depth, 8, 16);
  const double max = std::ldexp(1.0, depth) - 1;
  // Video range scales with depth: at 10 bits the step is 4, so luma starts at 64 and spans 876,
  // and chroma spans 896.
  const double step = std::ldexp(1.0, depth - 8);
  const double mid = std::ldexp(1.0, depth - 1);
  // Each sample as a fraction of its range: (sample - foot) / span.
  const double luma_foot = full_range ? 0 : 16 * step;
  const double luma_span = full_range ? max : 219 * step;
  const double chroma_span = full_range ? max : 224 * step;

  // m[channel][sample] on samples normalised as above, and what each
  // sample's normalisation subtracts.
  double m[3][3] = {};
  double foot[3] = {luma_foot, mid, mid};
  double span[3] = {luma_span, chroma_span, chroma_span};
  if (matrix_coefficients == 0) {
    // Identity (GBR): Y holds green, U blue, V red, each over the full span.
    m[0][2] = m[1][0] = m[2][1] = 1;
    foot[1] = foot[2] = luma_foot;
    span[1] = span[2] = luma_span;
  } else if (matrix_coefficients == 8) {
    // YCgCo: U holds Cg, V holds Co.
    m[0][0] = 1, m[0][1] = -1, m[0][2] = 1;
    m[1][0] = 1, m[1][1] = 1;
    m[2][0] = 1, m[2][1] = -1, m[2][2] = -1;
  } else {
    const Luma l = LumaWeights(matrix_coefficients, colour_primaries);
    const double kg = 1 - l.kr - l.kb;
    m[0][0] = m[1][0] = m[2][0] = 1;
    // Solves Y = kr R + kg G + kb B for the channels, with U and V being B - Y and R - Y scaled to
    // half a unit either way. BT.601 gives 1.402 here and 1.772 for blue.
    m[0][2] = 2 * (1 - l.kr);
    m[1][1] = kg != 0 ? -2 * l.kb * (1 - l.kb) / kg : 0;
    m[1][2] = kg != 0 ? -2 * l.kr * (1 - l.kr) / kg : 0;
    m[2][1] = 2 * (1 - l.kb);
  }
  YuvToRgb k;
  const double one = std::ldexp(1.0, yuv_rows::kFraction);
  for (int c = 0; c < 3; ++c) {
    // The kernel's right shift rounds down, so half a level is added beforehand to round to
    // nearest.
    double offset = one / 2;
    for (int s = 0; s < 3; ++s) {
      const double weight = 255 * m[c][s] / span[s] * one;
      k.weight[c][s] = static_cast<std::int32_t>(std::lround(weight));
      // Uses the rounded weight, not the exact one, so samples at their foot cancel exactly and
      // black stays 0. For 8-bit video luma the weight is 305236, and 16 times that is taken off.
      offset -= k.weight[c][s] * foot[s];
    }
    k.offset[c] = static_cast<std::int32_t>(std::lround(offset));
  }
  return k;
}

void ConvertYuvToRgb(const YuvPlanes& planes, const YuvToRgb& conversion, const PictureTurn& turn,
                     const RgbTarget& target, YuvKernels kernels) {
  const Rect crop = turn.crop;
  // A crop or target that breaks the bounds leaves the target untouched, with no error reported.
  if (crop.empty() || crop.left < 0 || crop.top < 0 || crop.right > planes.width ||
      crop.bottom > planes.height || turn.shown_width() > target.width ||
      turn.shown_height() > target.height) {
    return;
  }
  const RowConverter convert = ChooseRow(planes, kernels);
  // A grey picture's chroma is its centre throughout.
  YuvToRgb k = conversion;
  if (planes.plane[1] == nullptr || planes.plane[2] == nullptr) {
    const std::int32_t mid = 1 << (std::clamp(planes.depth, 8, 16) - 1);
    // The grey kernel reads luma alone, so the constant chroma term goes into the offset, in a
    // copy because the caller's conversion is const.
    for (int c = 0; c < 3; ++c) k.offset[c] += (k.weight[c][1] + k.weight[c][2]) * mid;
  }
  const Steps s = TurnSteps(turn);
  const std::int32_t width = crop.width();
  // Rows straight into the words where they are rows there too; through a
  // row of words otherwise.
  const bool direct = target.words != nullptr && s.ux == 1 && s.uy == 0;
  const std::ptrdiff_t unit = target.words != nullptr ? 1 : 3;  // per pixel across
  // Target distance between neighbours in a crop row; it is negative where the row runs leftwards
  // or upwards.
  const std::ptrdiff_t step_u = s.ux * unit + s.uy * target.stride;
  ParallelRange(crop.height(), 16, [&](std::int64_t begin, std::int64_t end) {
    // Each band has its own scratch row, so workers never share one.
    std::vector<std::uint32_t> row(direct ? 0 : static_cast<std::size_t>(width));
    for (std::int64_t v = begin; v < end; ++v) {
      // Where the row's first pixel lands. For the 4 x 2 crop turned once, with a stride of 10
      // words, row 1 starts at 31 and steps by -10: 31, 21, 11, 1.
      const std::ptrdiff_t at = (s.x0 + v * s.vx) * unit + (s.y0 + v * s.vy) * target.stride;
      const auto source_row = static_cast<std::int32_t>(crop.top + v);
      if (direct) {
        convert(planes, k, source_row, crop.left, width, target.words + at);
        continue;
      }
      convert(planes, k, source_row, crop.left, width, row.data());
      if (target.words != nullptr) {
        for (std::int32_t u = 0; u < width; ++u) target.words[at + u * step_u] = row[u];
        continue;
      }
      for (std::int32_t u = 0; u < width; ++u) {
        std::uint8_t* d = target.bgr + at + u * step_u;
        // The word's lowest byte is blue, so shifting upwards yields the B, G, R order.
        d[0] = static_cast<std::uint8_t>(row[u]);
        d[1] = static_cast<std::uint8_t>(row[u] >> 8);
        d[2] = static_cast<std::uint8_t>(row[u] >> 16);
      }
    }
  });
}

}  // namespace texcut
