#pragma once

#include <cstddef>
#include <cstdint>

#include "base/geometry.h"

namespace texcut {

// The planes of a decoded YUV picture, as AV1 decoders hand them over.
struct YuvPlanes {
  const std::uint8_t* plane[3] = {};  // Y, U, V; U and V null for a grey picture
  std::ptrdiff_t stride[3] = {};      // bytes from one row to the next
  std::int32_t width = 0;             // of the Y plane
  std::int32_t height = 0;
  int depth = 8;                      // 8 to 16 bits; above 8 each sample is a 16-bit word
  int shift_x = 0;                    // chroma subsampling: 1 where two columns share a
  int shift_y = 0;                    // chroma sample (4:2:0 both, 4:2:2 across only)
};

// How the samples of one picture become 8-bit R, G and B: each output
// channel is a weighted sum of the raw Y, U and V samples plus an offset, in
// fixed point with 18 fraction bits (within 1/64 of a level at 12 bits; the
// offset holds the rounding, the range's foot and the chroma's centre),
// clamped to 0..255. Chroma is upsampled by repetition (the nearest sample),
// as libheif did for texcut before. Not libavif's own avifImageYUVToRGB:
// that fills an RGB image of its own, a picture-sized buffer more to fault
// in and copy, on one thread, where this writes the store's words
// directly, cropped, turned and mirrored, on the pool's workers.
struct YuvToRgb {
  std::int32_t weight[3][3] = {};  // [R, G, B][Y, U, V]
  std::int32_t offset[3] = {};
};

// The conversion for a picture's coded colour description (ITU-T H.273
// matrix coefficients and colour primaries, which the chroma-derived
// matrices need), its range (full, or video's 16..235 at 8 bits) and its bit
// depth. Matrices that are no linear sum (BT.2020 constant luminance, ICtCp)
// are taken as their non-constant kin; unknown ones as BT.601, as both AVIF
// libraries do for an unspecified matrix.
YuvToRgb MakeYuvToRgb(int matrix_coefficients, int colour_primaries, bool full_range, int depth);

// How the converted part of the picture is laid out in the output: the
// rectangle `crop` of the coded picture, turned `quarter_turns` times
// anticlockwise, then mirrored (top and bottom exchanged, or left and right)
// as an image's irot and imir properties ask, in that order.
struct PictureTurn {
  Rect crop;
  int quarter_turns = 0;  // 0 to 3
  bool flip_rows = false;     // imir mode 0
  bool flip_columns = false;  // imir mode 1
  std::int32_t shown_width() const { return quarter_turns % 2 ? crop.height() : crop.width(); }
  std::int32_t shown_height() const { return quarter_turns % 2 ? crop.width() : crop.height(); }
};

// Where the shown picture goes: 0x00RRGGBB words or blue, green, red bytes,
// `stride` words or bytes from one row to the next. Only the pixels inside
// `width` x `height` are written.
struct RgbTarget {
  std::uint32_t* words = nullptr;
  std::uint8_t* bgr = nullptr;
  std::ptrdiff_t stride = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Which build of the row kernel converts: the fastest the processor runs
// (AVX2 where it has it), or the baseline one, which gives the same bytes.
enum class YuvKernels { kFastest, kPlain };

// Converts the turned crop of the planes into the target, over the pool's
// workers; every pixel is worked out on its own, so the result is the same
// for any number of threads. The crop must lie within the planes and its
// shown size within the target.
void ConvertYuvToRgb(const YuvPlanes& planes, const YuvToRgb& conversion, const PictureTurn& turn,
                     const RgbTarget& target, YuvKernels kernels = YuvKernels::kFastest);

}  // namespace texcut
