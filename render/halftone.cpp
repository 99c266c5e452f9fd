#include "render/halftone.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/parallel.h"

namespace texcut {
namespace {

__extension__ typedef unsigned __int128 Uint128;

// Rows are split over the workers only when there is enough work to pay
// for waking them.
constexpr std::int64_t kParallelPixels = std::int64_t{1} << 15;

// n / divisor rounded half up, for n up to a bound fixed in advance, by one
// multiplication and a shift: with 2^shift >= (bound + divisor / 2) * divisor
// and multiplier = ceil(2^shift / divisor) the error of the multiplier never
// reaches the next integer, so the quotient is exact.
class RoundingDivider {
 public:
  // The divisor is at least 1 and bound + divisor / 2 stays below 2^62.
  RoundingDivider(std::uint64_t divisor, std::uint64_t bound) : half_(divisor / 2) {
    const std::uint64_t top = bound + half_;
    shift_ = std::bit_width(top) + std::bit_width(divisor);
    multiplier_ = static_cast<std::uint64_t>(((Uint128{1} << shift_) + divisor - 1) / divisor);
    narrow_ = std::bit_width(top) + std::bit_width(multiplier_) <= 64;
  }

  // Whether Narrow() serves: the product fits in 64 bits.
  bool narrow() const { return narrow_; }
  std::uint32_t Narrow(std::uint64_t n) const {
    return static_cast<std::uint32_t>(((n + half_) * multiplier_) >> shift_);
  }
  std::uint32_t Wide(std::uint64_t n) const {
    return static_cast<std::uint32_t>((Uint128{n + half_} * multiplier_) >> shift_);
  }
  std::uint32_t operator()(std::uint64_t n) const { return narrow_ ? Narrow(n) : Wide(n); }

 private:
  std::uint64_t half_;
  std::uint64_t multiplier_ = 1;
  int shift_ = 0;
  bool narrow_ = true;
};

// Which source pixels each target pixel of one axis covers, and by how much.
// Every target pixel gets the same number of weights (`taps`); its first
// source pixel is moved back where needed so that all of them lie inside the
// source, the extra ones weighing 0.
struct AxisMap {
  std::int32_t taps = 1;
  std::uint64_t total = 1;  // the sum of the weights of every target pixel
  std::vector<std::int32_t> first;
  std::vector<std::uint32_t> weights;  // `taps` per target pixel
};

// Target pixels [begin, end) of `target` stretched from `source` pixels.
AxisMap MapAxis(std::int64_t source, std::int64_t target, std::int64_t begin, std::int64_t end) {
  // On a common axis of source x target units, reduced by their common
  // divisor, source pixel i covers [i * t, (i + 1) * t) and target pixel j
  // covers [j * s, (j + 1) * s); the overlaps are the weights.
  const std::int64_t g = std::gcd(source, target);
  const std::int64_t s = source / g;
  const std::int64_t t = target / g;
  AxisMap map;
  map.total = static_cast<std::uint64_t>(s);
  const std::size_t count = static_cast<std::size_t>(end - begin);
  std::int64_t taps = 1;
  for (std::int64_t j = begin; j < end; ++j) {
    const std::int64_t lo = j * s;
    taps = std::max(taps, (lo + s - 1) / t - lo / t + 1);
  }
  map.taps = static_cast<std::int32_t>(taps);
  map.first.resize(count);
  map.weights.assign(count * static_cast<std::size_t>(taps), 0);
  for (std::size_t n = 0; n < count; ++n) {
    const std::int64_t lo = (begin + static_cast<std::int64_t>(n)) * s;
    const std::int64_t hi = lo + s;
    const std::int64_t first = std::min(lo / t, source - taps);
    map.first[n] = static_cast<std::int32_t>(first);
    for (std::int64_t i = lo / t; i * t < hi; ++i) {
      map.weights[n * taps + static_cast<std::size_t>(i - first)] =
          static_cast<std::uint32_t>(std::min(hi, (i + 1) * t) - std::max(lo, i * t));
    }
  }
  return map;
}

// Storing colours in a surface's format, with the format's switch taken
// once per row instead of once per pixel.
struct Rgb {
  std::uint32_t r, g, b;
};

template <int kDepth, bool kRedLow>
constexpr std::uint32_t PackRgb(Rgb c) {
  if constexpr (kDepth == 15) return (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3);
  if constexpr (kDepth == 16) return (c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3);
  if constexpr (kRedLow) return c.r | c.g << 8 | c.b << 16;
  return c.b | c.g << 8 | c.r << 16;
}

template <int kDepth, bool kRedLow, typename ColorAt>
void StoreRowAs(std::uint8_t* out, std::size_t count, const ColorAt& color_at) {
  constexpr int kBytes = kDepth <= 16 ? 2 : kDepth == 24 ? 3 : 4;
  for (std::size_t j = 0; j < count; ++j, out += kBytes) {
    const std::uint32_t v = PackRgb<kDepth, kRedLow>(color_at(j));
    if constexpr (kBytes == 4) {
      std::memcpy(out, &v, 4);
    } else {
      out[0] = static_cast<std::uint8_t>(v);
      out[1] = static_cast<std::uint8_t>(v >> 8);
      if constexpr (kBytes == 3) out[2] = static_cast<std::uint8_t>(v >> 16);
    }
  }
}

// Writes count pixels of row y from column x; color_at(j) gives pixel j.
template <typename ColorAt>
void StoreRow(Surface& target, std::int32_t x, std::int32_t y, std::size_t count,
              const ColorAt& color_at) {
  const PixelFormat f = target.format();
  std::uint8_t* out = target.row(y) + static_cast<std::ptrdiff_t>(x) * f.bytes_per_pixel();
  switch (f.depth) {
    case 15: return StoreRowAs<15, false>(out, count, color_at);
    case 16: return StoreRowAs<16, false>(out, count, color_at);
    case 24:
      return f.red_low() ? StoreRowAs<24, true>(out, count, color_at)
                         : StoreRowAs<24, false>(out, count, color_at);
    default:
      return f.red_low() ? StoreRowAs<32, true>(out, count, color_at)
                         : StoreRowAs<32, false>(out, count, color_at);
  }
}

// Opaque pixels: three channels, each averaged on its own.
struct OpaquePixels {
  static constexpr int kChannels = 3;
  static constexpr std::uint64_t kMax = 255;

  static void Expand(std::uint32_t p, std::uint32_t (&c)[kChannels]) {
    c[0] = (p >> 16) & 0xFF;
    c[1] = (p >> 8) & 0xFF;
    c[2] = p & 0xFF;
  }

  struct Finisher {
    Finisher(std::uint64_t total) : divide(total, kMax * total) {}

    template <typename A>
    void operator()(const A* sums, std::size_t cols, Surface& target, std::int32_t x,
                    std::int32_t y) const {
      if (divide.narrow()) {
        StoreRow(target, x, y, cols, [&](std::size_t j) {
          return Rgb{divide.Narrow(sums[j]), divide.Narrow(sums[cols + j]),
                     divide.Narrow(sums[2 * cols + j])};
        });
      } else {
        StoreRow(target, x, y, cols, [&](std::size_t j) {
          return Rgb{divide.Wide(sums[j]), divide.Wide(sums[cols + j]),
                     divide.Wide(sums[2 * cols + j])};
        });
      }
    }

    RoundingDivider divide;
  };
};

// Pixels with straight alpha: colours premultiplied by alpha (0 to 255 x
// 255), then alpha, averaged alike; the mean is drawn over the target.
struct AlphaPixels {
  static constexpr int kChannels = 4;
  static constexpr std::uint64_t kMax = 255 * 255;

  static void Expand(std::uint32_t p, std::uint32_t (&c)[kChannels]) {
    const std::uint32_t a = p >> 24;
    c[0] = ((p >> 16) & 0xFF) * a;
    c[1] = ((p >> 8) & 0xFF) * a;
    c[2] = (p & 0xFF) * a;
    c[3] = a;
  }

  struct Finisher {
    // With total weight T, colour sum C and alpha sum S the result is
    // (C + target * (255 T - S)) / (255 T), at most 255 x 255 x T.
    Finisher(std::uint64_t total) : total(total), divide(255 * total, kMax * total) {}

    template <typename A>
    void operator()(const A* sums, std::size_t cols, Surface& target, std::int32_t x,
                    std::int32_t y) const {
      const PixelFormat f = target.format();
      for (std::size_t j = 0; j < cols; ++j) {
        const std::int32_t tx = x + static_cast<std::int32_t>(j);
        const ColorRef under = f.Unpack(target.ReadRaw(tx, y));
        const std::uint64_t keep = 255 * total - sums[3 * cols + j];
        const ColorRef over = MakeColorRef(divide(sums[j] + RedOf(under) * keep),
                                           divide(sums[cols + j] + GreenOf(under) * keep),
                                           divide(sums[2 * cols + j] + BlueOf(under) * keep));
        target.WriteRaw(tx, y, f.Pack(over));
      }
    }

    std::uint64_t total;
    RoundingDivider divide;
  };
};

// One source row averaged along x into per-channel planes of `cols` sums.
// The channel loops are spelt out through the index pack so that the sums
// stay in registers.
template <typename Kind, typename H, int kTaps, std::size_t... kCh>
void ResampleRowAs(const std::uint32_t* src, const AxisMap& xm, H* out, std::size_t cols,
                   std::index_sequence<kCh...>) {
  const int taps = kTaps != 0 ? kTaps : xm.taps;
  const std::int32_t* first = xm.first.data();
  const std::uint32_t* weights = xm.weights.data();
  for (std::size_t j = 0; j < cols; ++j) {
    const std::uint32_t* p = src + first[j];
    const std::uint32_t* w = weights + j * static_cast<std::size_t>(taps);
    H sum[Kind::kChannels] = {};
    for (int t = 0; t < taps; ++t) {
      std::uint32_t c[Kind::kChannels];
      Kind::Expand(p[t], c);
      const H weight = w[t];
      ((sum[kCh] += weight * c[kCh]), ...);
    }
    ((out[kCh * cols + j] = sum[kCh]), ...);
  }
}

template <typename Kind, typename H, int kTaps>
void ResampleRow(const std::uint32_t* src, const AxisMap& xm, H* out, std::size_t cols,
                 std::uint64_t*) {
  ResampleRowAs<Kind, H, kTaps>(src, xm, out, cols,
                                std::make_index_sequence<Kind::kChannels>{});
}

// Opaque pixels with their three channels spread over one 64-bit word, 21
// bits apart, so that one multiplication weighs all three at once. The sums
// stay apart as long as 255 times the weight total is below 2^21.
constexpr int kLaneBits = 21;
constexpr std::uint64_t kLaneMask = (std::uint64_t{1} << kLaneBits) - 1;

constexpr std::uint64_t Spread(std::uint32_t p) {
  return std::uint64_t{p & 0xFF0000} << (2 * kLaneBits - 16) |
         std::uint64_t{p & 0xFF00} << (kLaneBits - 8) | (p & 0xFF);
}

template <int kTaps>
void ResampleRowSpread(const std::uint32_t* src, const AxisMap& xm, std::uint32_t* out,
                       std::size_t cols, std::uint64_t* spread) {
  const int taps = kTaps != 0 ? kTaps : xm.taps;
  const std::int32_t* first = xm.first.data();
  const std::uint32_t* weights = xm.weights.data();
  const std::int32_t lo = first[0];
  const std::int32_t hi = first[cols - 1] + taps;
  for (std::int32_t i = lo; i < hi; ++i) spread[i - lo] = Spread(src[i]);
  for (std::size_t j = 0; j < cols; ++j) {
    const std::uint64_t* p = spread + (first[j] - lo);
    const std::uint32_t* w = weights + j * static_cast<std::size_t>(taps);
    std::uint64_t sum = 0;
    for (int t = 0; t < taps; ++t) sum += w[t] * p[t];
    out[j] = static_cast<std::uint32_t>(sum >> (2 * kLaneBits));
    out[cols + j] = static_cast<std::uint32_t>((sum >> kLaneBits) & kLaneMask);
    out[2 * cols + j] = static_cast<std::uint32_t>(sum & kLaneMask);
  }
}

template <typename H>
using RowResampler = void (*)(const std::uint32_t*, const AxisMap&, H*, std::size_t,
                              std::uint64_t*);

template <typename Kind, typename H>
RowResampler<H> PickResampler(const AxisMap& xm) {
  if constexpr (std::is_same_v<Kind, OpaquePixels> && std::is_same_v<H, std::uint32_t>) {
    if (Kind::kMax * xm.total <= kLaneMask) {
      switch (xm.taps) {
        case 1: return ResampleRowSpread<1>;
        case 2: return ResampleRowSpread<2>;
        case 3: return ResampleRowSpread<3>;
        case 4: return ResampleRowSpread<4>;
        default: return ResampleRowSpread<0>;
      }
    }
  }
  switch (xm.taps) {
    case 1: return ResampleRow<Kind, H, 1>;
    case 2: return ResampleRow<Kind, H, 2>;
    case 3: return ResampleRow<Kind, H, 3>;
    case 4: return ResampleRow<Kind, H, 4>;
    default: return ResampleRow<Kind, H, 0>;
  }
}

// s = w h and s += w h over n entries. n is a multiple of 8, which lets the
// compiler vectorise the loops without a scalar tail.
template <typename A, typename H>
void Weigh(A* __restrict s, const H* __restrict h, A w, std::size_t n) {
  n &= ~std::size_t{7};
  for (std::size_t i = 0; i < n; ++i) s[i] = w * static_cast<A>(h[i]);
}
template <typename A, typename H>
void WeighAdd(A* __restrict s, const H* __restrict h, A w, std::size_t n) {
  n &= ~std::size_t{7};
  for (std::size_t i = 0; i < n; ++i) s[i] += w * static_cast<A>(h[i]);
}

// Target rows [begin, end) of the clipped area, whose top left is (x, y).
// Source rows are averaged along x once each into one of two row buffers:
// consecutive target rows share at most their boundary source row, which is
// always the one averaged last.
template <typename Kind, typename H, typename A>
void StretchRows(const PixelRows& source, const AxisMap& xm, const AxisMap& ym,
                 const typename Kind::Finisher& finish, Surface& target, std::int32_t x,
                 std::int32_t y, std::int64_t begin, std::int64_t end) {
  constexpr int C = Kind::kChannels;
  const std::size_t cols = xm.first.size();
  // The channels of a row lie one after another, cols apart, padded to a
  // multiple of 8 entries.
  const std::size_t plane = (C * cols + 7) & ~std::size_t{7};
  const RowResampler<H> resample = PickResampler<Kind, H>(xm);
  std::vector<H> rows(2 * plane);
  // The source pixels one row's target pixels reach, for the resamplers
  // that prepare them first.
  std::vector<std::uint64_t> scratch(
      static_cast<std::size_t>(xm.first[cols - 1] - xm.first[0] + xm.taps));
  std::int64_t held[2] = {-1, -1};
  std::vector<A> sums(plane);
  const std::size_t taps = static_cast<std::size_t>(ym.taps);
  for (std::int64_t r = begin; r < end; ++r) {
    const std::size_t ri = static_cast<std::size_t>(r);
    bool started = false;
    for (std::size_t t = 0; t < taps; ++t) {
      const A w = ym.weights[ri * taps + t];
      if (w == 0) continue;
      const std::int64_t k = ym.first[ri] + static_cast<std::int64_t>(t);
      int slot = held[0] == k ? 0 : held[1] == k ? 1 : -1;
      if (slot < 0) {
        slot = static_cast<int>(k & 1);
        held[slot] = k;
        resample(source.pixels + k * source.stride, xm, rows.data() + slot * plane, cols,
                 scratch.data());
      }
      const H* h = rows.data() + slot * plane;
      if (started) {
        WeighAdd(sums.data(), h, w, plane);
      } else {
        Weigh(sums.data(), h, w, plane);
        started = true;
      }
    }
    finish(sums.data(), cols, target, x, y + static_cast<std::int32_t>(r));
  }
}

template <typename Kind>
bool Stretch(const PixelRows& source, Surface& target, std::int32_t x, std::int32_t y,
             std::int32_t width, std::int32_t height) {
  if (source.pixels == nullptr || source.width <= 0 || source.height <= 0) return false;
  if (width <= 0 || height <= 0) return true;
  // Kept in 64 bits: x + width may not fit in 32.
  const std::int64_t left = std::max<std::int64_t>(x, 0);
  const std::int64_t top = std::max<std::int64_t>(y, 0);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + width, target.width());
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + height, target.height());
  if (std::int64_t{source.width} * source.height > (std::int64_t{1} << 40)) return false;
  if (right <= left || bottom <= top) return true;

  const AxisMap xm = MapAxis(source.width, width, left - x, right - x);
  const AxisMap ym = MapAxis(source.height, height, top - y, bottom - y);
  const std::uint64_t total = xm.total * ym.total;
  const typename Kind::Finisher finish(total);
  const std::int64_t rows = bottom - top;
  const std::int64_t min_parallel = (right - left) * rows >= kParallelPixels ? 2 : rows + 1;
  auto run = [&](auto h, auto a) {
    using H = decltype(h);
    using A = decltype(a);
    ParallelRange(rows, min_parallel, [&](std::int64_t begin, std::int64_t end) {
      StretchRows<Kind, H, A>(source, xm, ym, finish, target, static_cast<std::int32_t>(left),
                              static_cast<std::int32_t>(top), begin, end);
    });
  };
  // The narrowest sums that cannot overflow: 32-bit ones keep the inner
  // loops short when the reduced weights are small, as they usually are.
  constexpr std::uint64_t kLimit32 = std::uint64_t{1} << 32;
  if (Kind::kMax * total + total < kLimit32) {
    run(std::uint32_t{}, std::uint32_t{});
  } else if (Kind::kMax * xm.total < kLimit32) {
    run(std::uint32_t{}, std::uint64_t{});
  } else {
    run(std::uint64_t{}, std::uint64_t{});
  }
  return true;
}

}  // namespace

void CopyPixelRows(const PixelRows& source, Surface& target, std::int32_t x, std::int32_t y) {
  if (source.pixels == nullptr) return;
  const std::int64_t left = std::max<std::int64_t>(x, 0);
  const std::int64_t top = std::max<std::int64_t>(y, 0);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + source.width, target.width());
  const std::int64_t bottom =
      std::min<std::int64_t>(std::int64_t{y} + source.height, target.height());
  if (right <= left || bottom <= top) return;
  const std::size_t cols = static_cast<std::size_t>(right - left);
  const std::int64_t rows = bottom - top;
  const std::int64_t min_parallel = static_cast<std::int64_t>(cols) * rows >= kParallelPixels
                                        ? 2
                                        : rows + 1;
  ParallelRange(rows, min_parallel, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t r = begin; r < end; ++r) {
      const std::uint32_t* in = source.pixels + (top - y + r) * source.stride + (left - x);
      StoreRow(target, static_cast<std::int32_t>(left), static_cast<std::int32_t>(top + r), cols,
               [in](std::size_t j) {
                 const std::uint32_t p = in[j];
                 return Rgb{(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
               });
    }
  });
}

bool StretchPixelRows(const PixelRows& source, Surface& target, std::int32_t x, std::int32_t y,
                      std::int32_t width, std::int32_t height) {
  return source.has_alpha ? Stretch<AlphaPixels>(source, target, x, y, width, height)
                          : Stretch<OpaquePixels>(source, target, x, y, width, height);
}

}  // namespace texcut
