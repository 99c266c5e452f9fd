#include "render/render_device.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "base/parallel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// How a draw turns into pixels. Every rule is exact integer arithmetic, so the
// same vertices always give the same pixels, whatever the machine:
//
// - Positions are snapped to 1/256 pixel (exact for integer positions) and
//   kept within +-65536 pixels. Pixel (i, j) is sampled at the point (i, j).
// - A pixel belongs to a triangle when its centre is inside, or on a top edge
//   (horizontal, the triangle below it) or a left edge (the triangle to its
//   right). With y pointing down, a triangle whose vertices run clockwise on
//   the screen, like (0,0), (W,0), (0,H), is front-facing: kCullCcw (the
//   default) drops triangles that run counterclockwise, kCullCw those that run
//   clockwise, kCullNone neither. Triangles of no area draw nothing.
// - Texture coordinates are interpolated affinely (rhw is ignored). A float
//   coordinate is m * 2^e exactly; all three of a triangle are brought to one
//   scale 2^S (S <= 32, and less for very large triangles, rounding half up)
//   and the texel position 256 * (tu * Tw - offset) is walked along each row as
//   quotient plus remainder over the triangle's doubled area, so the floor of
//   the texel position is never off, even on a texel boundary.
// - Wrap addressing. Nearest: texel floor(tu * Tw) mod Tw. Bilinear: the four
//   texels around (tu * Tw - 0.5, tv * Th - 0.5) weighted by the fractional
//   parts, which are truncated to 1/256; the blend is rounded half up.
// - A triangle whose texel step per pixel step, along x or along y, is longer
//   than one texel is minified and uses the min filter, otherwise the mag
//   filter. Only point and linear filtering exist; other filter values act as
//   point, other addressing modes as wrap.
// - Flat shading: a triangle takes the colour of its first vertex, (k, k+1,
//   k+2) for even k and (k, k+2, k+1) for odd k in the strip. Colour =
//   texel * diffuse / 255 per channel, rounded; a white diffuse leaves the
//   texel alone. Alpha: kOpSelectArg2 the diffuse alpha; the textures carry
//   no alpha, so any other alpha operation gives 255.
// - Blending, when enabled: (src * f_src + dest * f_dest) / 255 per channel,
//   rounded and clamped, with the factors zero, one, source alpha and inverse
//   source alpha; any other factor counts as one.
// - Colour key, when enabled and the texture has one: the pixel is left alone
//   where the nearest texel (the one point sampling would take) holds the key.
//   In a bilinear blend the key texels take part like any other.
// - Dithering (15- and 16-bit targets only): a channel lying between the
//   colours of two stored levels goes to the upper one where its place
//   between them, scaled to 0..16, exceeds the pixel's 4 x 4 Bayer threshold
//   (0..15); colours a stored value gives back never move.
// - Without a texture on stage 0 nothing is drawn.

namespace texcut {
namespace {

using i128 = __int128;

constexpr int kStages = 8;
constexpr int kRenderStates = 6;
constexpr int kStageStates = 6;
constexpr std::int64_t kSubpixel = 256;                // positions in 1/256 pixel
constexpr std::int64_t kMaxPosition = 65536 * kSubpixel;  // +-65536 pixels
constexpr std::int32_t kMaxSide = 32768;                // texture and target sides used
constexpr double kMaxCoordinate = 32768.0;              // texture coordinates kept within

std::int64_t FloorDiv(std::int64_t n, std::int64_t d) {  // d > 0
  std::int64_t q = n / d;
  if (n % d < 0) --q;
  return q;
}

// A value q + r / den along a row: q is kept modulo `mod` (256 times the
// texture side), 0 <= r < den.
struct Walk {
  std::int64_t q = 0, r = 0, dq = 0, dr = 0;
};

void Split(i128 n, std::int64_t den, std::int64_t mod, std::int64_t& q, std::int64_t& r) {
  i128 qq = n / den;
  i128 rr = n % den;
  if (rr < 0) {
    rr += den;
    --qq;
  }
  qq %= mod;
  if (qq < 0) qq += mod;
  q = static_cast<std::int64_t>(qq);
  r = static_cast<std::int64_t>(rr);
}

// Edge a -> b of a triangle whose doubled area is positive: E(p) =
// (b.x - a.x)(p.y - a.y) - (b.y - a.y)(p.x - a.x) > 0 inside. At pixel (i, j):
// E = step * i + at_j * j + base.
struct Edge {
  std::int64_t step = 0, at_j = 0, base = 0;
  std::int64_t bias = 0;  // 0 on a top or left edge, where E = 0 belongs
};

Edge MakeEdge(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) {
  const std::int64_t dx = bx - ax, dy = by - ay;
  Edge e;
  e.step = -dy * kSubpixel;
  e.at_j = dx * kSubpixel;
  e.base = -dx * ay + dy * ax;
  e.bias = ((dy == 0 && dx > 0) || dy < 0) ? 0 : 1;
  return e;
}

// A texture coordinate's texel position 256 * (t * side - offset) as a linear
// function over the pixel grid, over the denominator of the triangle.
struct Coord {
  i128 step = 0, at_j = 0, base = 0;
  std::int64_t mod = 0;  // 256 * side
};

struct Triangle {
  std::array<Edge, 3> edges;
  Coord u, v;
  std::int64_t den = 0;  // doubled area * 2^S, < 2^62
  Walk du, dv;           // per pixel step along x
  std::int32_t top = 0, bottom = 0;  // rows, clipped
  bool bilinear = false;
  std::uint32_t color = 0xFFFFFFFF;
  // den over the largest number dividing den and every remainder of the
  // walk: the fractions a row meets are multiples of 1 / reduced.
  std::int64_t reduced_u = 0, reduced_v = 0;
};

i128 Gcd(i128 a, i128 b) {
  if (a < 0) a = -a;
  if (b < 0) b = -b;
  while (b != 0) {
    const i128 t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// den / gcd(den, step, at_j, base): the walk's remainders are multiples of
// den / reduced.
std::int64_t Reduced(const Coord& c, std::int64_t den) {
  const i128 g = Gcd(Gcd(Gcd(den, c.step), c.at_j), c.base);
  return static_cast<std::int64_t>(den / g);
}

// Exact m * 2^e of a float coordinate, clamped to a sane range.
struct Dyadic {
  std::int64_t m = 0;
  int e = 0;
};

double ClampCoordinate(float value) {
  const double v = value;
  return std::isfinite(v) ? std::clamp(v, -kMaxCoordinate, kMaxCoordinate) : 0.0;
}

Dyadic ToDyadic(float value) {
  const double v = ClampCoordinate(value);
  if (v == 0) return {};
  int ex = 0;
  const double f = std::frexp(v, &ex);
  Dyadic d{static_cast<std::int64_t>(std::ldexp(f, 53)), ex - 53};
  while ((d.m & 1) == 0) {
    d.m >>= 1;
    ++d.e;
  }
  return d;
}

// value * 2^shift, rounded half up when shift < 0.
i128 Scale(const Dyadic& d, int shift) {
  const int s = d.e + shift;
  if (s >= 0) return static_cast<i128>(d.m) * (i128{1} << s);
  if (s < -62) return 0;
  return (static_cast<i128>(d.m) + (i128{1} << (-s - 1))) >> -s;
}

int BitLength(std::uint64_t v) { return v == 0 ? 0 : 64 - __builtin_clzll(v); }

// max over x and y of the squared texel step per pixel step, compared with 1.
bool Minifies(i128 ux, i128 vx, i128 uy, i128 vy, std::int64_t den) {
  // The steps are over den in 1/256 texel; compare ux^2 + vx^2 with
  // (256 den)^2, bringing large values down to keep the squares in range.
  auto longer = [den](i128 a, i128 b) {
    i128 one = static_cast<i128>(den) * 256;
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    while (a >= (i128{1} << 62) || b >= (i128{1} << 62) || one >= (i128{1} << 62)) {
      a >>= 1;
      b >>= 1;
      one >>= 1;
    }
    const unsigned __int128 sq = static_cast<unsigned __int128>(a * a) +
                                 static_cast<unsigned __int128>(b * b);
    return sq > static_cast<unsigned __int128>(one * one);
  };
  return longer(ux, vx) || longer(uy, vy);
}

// Per channel, 8 bits each: bytes 0 and 2 in the lanes of one 64-bit word,
// bytes 1 and 3 in another, so that four weighted texels sum without carries.
inline std::uint32_t Bilinear32(std::uint32_t c00, std::uint32_t c10, std::uint32_t c01,
                                std::uint32_t c11, std::uint32_t fx, std::uint32_t fy) {
  const std::uint64_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy),
                      w01 = (256 - fx) * fy, w11 = fx * fy;
  auto even = [](std::uint64_t c) { return (c & 0xFF) | (c & 0xFF0000) << 16; };
  auto odd = [](std::uint64_t c) { return (c >> 8 & 0xFF) | (c & 0xFF000000) << 8; };
  constexpr std::uint64_t kHalf = 0x0000800000008000ULL;
  const std::uint64_t a = even(c00) * w00 + even(c10) * w10 + even(c01) * w01 + even(c11) * w11 + kHalf;
  const std::uint64_t b = odd(c00) * w00 + odd(c10) * w10 + odd(c01) * w01 + odd(c11) * w11 + kHalf;
  return static_cast<std::uint32_t>((a >> 16 & 0xFF) | (b >> 8 & 0xFF00) | (a >> 32 & 0xFF0000) |
                                    (b >> 24 & 0xFF000000));
}

// One pixel step. Without branches: the carry of a general map comes
// unpredictably.
inline void Advance(std::int64_t& q, std::int64_t& r, const Walk& d, std::int64_t den,
                    std::int64_t mod) {
  r += d.dr;
  const std::int64_t carry = r >= den;
  r -= den & -carry;
  q += d.dq + carry;
  q -= mod & -static_cast<std::int64_t>(q >= mod);
}

struct TextureView {
  const std::uint8_t* data;
  std::ptrdiff_t pitch;
  std::int64_t width, height;
  PixelFormat format;
  int bpp;
  bool keyed;
  std::uint32_t key;
  std::uint32_t Raw(std::int64_t x, std::int64_t y) const {
    return LoadPixel(data + y * pitch + x * bpp, bpp);
  }
};

// The tight loop: 32-bit texture and target of one format, a plain store.
template <bool kBilinear, bool kKey>
void Span32(std::uint32_t* out, std::int64_t count, const TextureView& t, const Triangle& tri,
            Walk u, Walk v) {
  const std::int64_t den = tri.den, mu = tri.u.mod, mv = tri.v.mod;
  const std::uint8_t* base = t.data;
  const std::ptrdiff_t pitch = t.pitch;
  for (std::int64_t k = 0; k < count; ++k) {
    const std::int64_t x0 = u.q >> 8, y0 = v.q >> 8;
    const auto* row0 = reinterpret_cast<const std::uint32_t*>(base + y0 * pitch);
    if constexpr (kBilinear) {
      const std::uint32_t fx = static_cast<std::uint32_t>(u.q & 255);
      const std::uint32_t fy = static_cast<std::uint32_t>(v.q & 255);
      const std::int64_t x1 = x0 + 1 == t.width ? 0 : x0 + 1;
      const std::int64_t y1 = y0 + 1 == t.height ? 0 : y0 + 1;
      const auto* row1 = reinterpret_cast<const std::uint32_t*>(base + y1 * pitch);
      const std::uint32_t c00 = row0[x0], c10 = row0[x1], c01 = row1[x0], c11 = row1[x1];
      bool skip = false;
      if constexpr (kKey) {
        const std::uint32_t nearest = fy >= 128 ? (fx >= 128 ? c11 : c01) : (fx >= 128 ? c10 : c00);
        skip = nearest == t.key;
      }
      if (!skip) out[k] = Bilinear32(c00, c10, c01, c11, fx, fy);
    } else {
      const std::uint32_t c = row0[x0];
      if (!kKey || c != t.key) out[k] = c;
    }
    Advance(u.q, u.r, tri.du, den, mu);
    Advance(v.q, v.r, tri.dv, den, mv);
  }
}

#if defined(__SSE2__)
// General bilinear maps, 32-bit, in blocks: the exact walk gathers each
// pixel's four texels and weights into small arrays, then the blend runs four
// pixels at a time. Where a block's texel positions provably stay clear of
// the last column and row, the walk needs no wrapping at all.
constexpr int kBlock = 64;

struct BilinearBlock {
  alignas(16) std::uint32_t c00[kBlock], c10[kBlock], c01[kBlock], c11[kBlock];
  alignas(16) std::uint32_t wx[kBlock];  // fx in both 16-bit halves
  alignas(16) std::uint32_t wy[kBlock];  // 256 - fy low, fy high
};

// The signed step of a walk kept modulo `mod`: steps past half way go back.
std::int64_t SignedStep(std::int64_t dq, std::int64_t mod) { return dq > mod / 2 ? dq - mod : dq; }

// True when q, walked `n` steps of ds plus at most one carry each, stays in
// [0, limit).
bool StaysBelow(std::int64_t q, std::int64_t ds, std::int64_t n, std::int64_t limit) {
  const std::int64_t lo = q + std::min<std::int64_t>(0, ds * n);
  const std::int64_t hi = q + std::max<std::int64_t>(0, (ds + 1) * n);
  return lo >= 0 && hi < limit;
}

inline void Gather(BilinearBlock& b, int k, const std::uint8_t* row0, const std::uint8_t* row1,
                   std::int64_t x0, std::int64_t x1, std::uint32_t fx, std::uint32_t fy) {
  std::memcpy(&b.c00[k], row0 + x0 * 4, 4);
  std::memcpy(&b.c10[k], row0 + x1 * 4, 4);
  std::memcpy(&b.c01[k], row1 + x0 * 4, 4);
  std::memcpy(&b.c11[k], row1 + x1 * 4, 4);
  b.wx[k] = fx * 0x10001u;
  b.wy[k] = fy << 16 | (256 - fy);
}

// Four pixels from the block at k: the horizontal pass in 16 bits
// (left * (256 - fx) + right * fx <= 65280), the vertical one with pmaddwd
// on values moved down by 32768 to fit its signed lanes; the same sum as
// Bilinear32, so the same rounding.
inline __m128i Blend4(const BilinearBlock& b, int k) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c256 = _mm_set1_epi16(256);
  const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i bias = _mm_set1_epi32(32768 * 256 + 32768);
  const __m128i c00 = _mm_load_si128(reinterpret_cast<const __m128i*>(b.c00 + k));
  const __m128i c10 = _mm_load_si128(reinterpret_cast<const __m128i*>(b.c10 + k));
  const __m128i c01 = _mm_load_si128(reinterpret_cast<const __m128i*>(b.c01 + k));
  const __m128i c11 = _mm_load_si128(reinterpret_cast<const __m128i*>(b.c11 + k));
  const __m128i wx = _mm_load_si128(reinterpret_cast<const __m128i*>(b.wx + k));
  const __m128i wy = _mm_load_si128(reinterpret_cast<const __m128i*>(b.wy + k));
  auto half = [&](__m128i fx, __m128i l0, __m128i r0, __m128i l1, __m128i r1, __m128i wy0,
                  __m128i wy1) {
    const __m128i gx = _mm_sub_epi16(c256, fx);
    const __m128i h0 = _mm_add_epi16(_mm_mullo_epi16(l0, gx), _mm_mullo_epi16(r0, fx));
    const __m128i h1 = _mm_add_epi16(_mm_mullo_epi16(l1, gx), _mm_mullo_epi16(r1, fx));
    const __m128i s0 = _mm_xor_si128(h0, flip), s1 = _mm_xor_si128(h1, flip);
    const __m128i p0 = _mm_madd_epi16(_mm_unpacklo_epi16(s0, s1), wy0);
    const __m128i p1 = _mm_madd_epi16(_mm_unpackhi_epi16(s0, s1), wy1);
    return _mm_packs_epi32(_mm_srli_epi32(_mm_add_epi32(p0, bias), 16),
                           _mm_srli_epi32(_mm_add_epi32(p1, bias), 16));
  };
  const __m128i lo = half(_mm_unpacklo_epi32(wx, wx), _mm_unpacklo_epi8(c00, zero),
                          _mm_unpacklo_epi8(c10, zero), _mm_unpacklo_epi8(c01, zero),
                          _mm_unpacklo_epi8(c11, zero), _mm_shuffle_epi32(wy, 0x00),
                          _mm_shuffle_epi32(wy, 0x55));
  const __m128i hi = half(_mm_unpackhi_epi32(wx, wx), _mm_unpackhi_epi8(c00, zero),
                          _mm_unpackhi_epi8(c10, zero), _mm_unpackhi_epi8(c01, zero),
                          _mm_unpackhi_epi8(c11, zero), _mm_shuffle_epi32(wy, 0xAA),
                          _mm_shuffle_epi32(wy, 0xFF));
  return _mm_packus_epi16(lo, hi);
}

// All ones in the lanes whose nearest texel holds the key.
inline __m128i KeyMask4(const BilinearBlock& b, int k, std::uint32_t key) {
  const __m128i c00 = _mm_load_si128(reinterpret_cast<const __m128i*>(b.c00 + k));
  const __m128i c10 = _mm_load_si128(reinterpret_cast<const __m128i*>(b.c10 + k));
  const __m128i c01 = _mm_load_si128(reinterpret_cast<const __m128i*>(b.c01 + k));
  const __m128i c11 = _mm_load_si128(reinterpret_cast<const __m128i*>(b.c11 + k));
  const __m128i wx = _mm_load_si128(reinterpret_cast<const __m128i*>(b.wx + k));
  const __m128i wy = _mm_load_si128(reinterpret_cast<const __m128i*>(b.wy + k));
  // fx >= 128 and fy >= 128, read off the packed weights.
  const __m128i right = _mm_cmpgt_epi32(wx, _mm_set1_epi32(128 * 0x10001 - 1));
  const __m128i down = _mm_cmpgt_epi32(wy, _mm_set1_epi32((128 << 16 | 128) - 1));
  auto pick = [](__m128i m, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(m, yes), _mm_andnot_si128(m, no));
  };
  const __m128i nearest = pick(down, pick(right, c11, c01), pick(right, c10, c00));
  return _mm_cmpeq_epi32(nearest, _mm_set1_epi32(static_cast<int>(key)));
}

template <bool kKey>
void BlendBlock(const BilinearBlock& b, std::uint32_t* out, int n, std::uint32_t key) {
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    __m128i pixels = Blend4(b, k);
    auto* dst = reinterpret_cast<__m128i*>(out + k);
    if constexpr (kKey) {
      const __m128i keep = KeyMask4(b, k, key);
      pixels = _mm_or_si128(_mm_and_si128(keep, _mm_loadu_si128(dst)), _mm_andnot_si128(keep, pixels));
    }
    _mm_storeu_si128(dst, pixels);
  }
  for (; k < n; ++k) {
    const std::uint32_t fx = b.wx[k] & 0xFFFF, fy = b.wy[k] >> 16;
    if constexpr (kKey) {
      const std::uint32_t nearest =
          fy >= 128 ? (fx >= 128 ? b.c11[k] : b.c01[k]) : (fx >= 128 ? b.c10[k] : b.c00[k]);
      if (nearest == key) continue;
    }
    out[k] = Bilinear32(b.c00[k], b.c10[k], b.c01[k], b.c11[k], fx, fy);
  }
}

template <bool kKey>
void SpanBilinear32(std::uint32_t* out, std::int64_t count, const TextureView& t,
                    const Triangle& tri, Walk u, Walk v) {
  const std::int64_t den = tri.den, mu = tri.u.mod, mv = tri.v.mod;
  const std::int64_t su = SignedStep(tri.du.dq, mu), sv = SignedStep(tri.dv.dq, mv);
  const std::int64_t dru = tri.du.dr, drv = tri.dv.dr;
  const std::uint8_t* base = t.data;
  const std::ptrdiff_t pitch = t.pitch;
  BilinearBlock b;
  // Fixed point: P = 2^F times the texel position, rounded up at the start
  // and in the step. After k steps P / 2^F exceeds the exact position by less
  // than (k + 1) / 2^F, while the exact one lies at least 1 / reduced below
  // the next whole value; so while count * reduced <= 2^F the floor, which
  // is all that is read, is exact. F leaves room for 2^F * mod plus a block
  // of steps in 63 bits.
  const int fu = 56 - BitLength(static_cast<std::uint64_t>(mu));
  const int fv = 56 - BitLength(static_cast<std::uint64_t>(mv));
  if (tri.reduced_u <= (std::int64_t{1} << fu) / count && tri.reduced_v <= (std::int64_t{1} << fv) / count) {
    auto start = [den](const Walk& w, int f) {
      return (w.q << f) + static_cast<std::int64_t>(((static_cast<i128>(w.r) << f) + den - 1) / den);
    };
    auto step = [den](std::int64_t ds, std::int64_t dr, int f) {
      return ds * (std::int64_t{1} << f) + static_cast<std::int64_t>(((static_cast<i128>(dr) << f) + den - 1) / den);
    };
    std::int64_t pu = start(u, fu), pv = start(v, fv);
    const std::int64_t du = step(su, dru, fu), dv = step(sv, drv, fv);
    const std::int64_t wrap_u = mu << fu, wrap_v = mv << fv;
    while (count > 0) {
      const int n = static_cast<int>(std::min<std::int64_t>(count, kBlock));
      // Back into [0, mod) in whole turns, which the wrap does not see.
      pu %= wrap_u;
      pu += pu < 0 ? wrap_u : 0;
      pv %= wrap_v;
      pv += pv < 0 ? wrap_v : 0;
      const std::int64_t last_u = (pu + (n - 1) * du) >> fu, last_v = (pv + (n - 1) * dv) >> fv;
      if (last_u >= 0 && last_u < mu - 256 && (pu >> fu) < mu - 256 && last_v >= 0 &&
          last_v < mv - 256 && (pv >> fv) < mv - 256) {
        // The positions move linearly: both ends clear of the last column
        // and row, so is every pixel between.
        for (int k = 0; k < n; ++k) {
          const std::int64_t qu = pu >> fu, qv = pv >> fv;
          const std::uint8_t* row0 = base + (qv >> 8) * pitch;
          const std::int64_t x0 = qu >> 8;
          Gather(b, k, row0, row0 + pitch, x0, x0 + 1, static_cast<std::uint32_t>(qu & 255),
                 static_cast<std::uint32_t>(qv & 255));
          pu += du;
          pv += dv;
        }
      } else {
        for (int k = 0; k < n; ++k) {
          std::int64_t qu = (pu >> fu) % mu, qv = (pv >> fv) % mv;
          qu += qu < 0 ? mu : 0;
          qv += qv < 0 ? mv : 0;
          const std::int64_t x0 = qu >> 8, y0 = qv >> 8;
          const std::int64_t x1 = x0 + 1 == t.width ? 0 : x0 + 1;
          const std::int64_t y1 = y0 + 1 == t.height ? 0 : y0 + 1;
          Gather(b, k, base + y0 * pitch, base + y1 * pitch, x0, x1, static_cast<std::uint32_t>(qu & 255),
                 static_cast<std::uint32_t>(qv & 255));
          pu += du;
          pv += dv;
        }
      }
      BlendBlock<kKey>(b, out, n, t.key);
      out += n;
      count -= n;
    }
    return;
  }
  while (count > 0) {
    const int n = static_cast<int>(std::min<std::int64_t>(count, kBlock));
    if (StaysBelow(u.q, su, n, mu - 256) && StaysBelow(v.q, sv, n, mv - 256)) {
      // Texels x0 + 1 and y0 + 1 exist all along: no wrap.
      std::int64_t uq = u.q, ur = u.r, vq = v.q, vr = v.r;
      for (int k = 0; k < n; ++k) {
        const std::uint8_t* row0 = base + (vq >> 8) * pitch;
        const std::int64_t x0 = uq >> 8;
        Gather(b, k, row0, row0 + pitch, x0, x0 + 1, static_cast<std::uint32_t>(uq & 255),
               static_cast<std::uint32_t>(vq & 255));
        ur += dru;
        const bool cu = ur >= den;
        ur -= cu ? den : 0;
        uq += su + cu;
        vr += drv;
        const bool cv = vr >= den;
        vr -= cv ? den : 0;
        vq += sv + cv;
      }
      u.q = uq;
      u.r = ur;
      v.q = vq;
      v.r = vr;
    } else {
      for (int k = 0; k < n; ++k) {
        const std::int64_t x0 = u.q >> 8, y0 = v.q >> 8;
        const std::int64_t x1 = x0 + 1 == t.width ? 0 : x0 + 1;
        const std::int64_t y1 = y0 + 1 == t.height ? 0 : y0 + 1;
        Gather(b, k, base + y0 * pitch, base + y1 * pitch, x0, x1,
               static_cast<std::uint32_t>(u.q & 255), static_cast<std::uint32_t>(v.q & 255));
        Advance(u.q, u.r, tri.du, den, mu);
        Advance(v.q, v.r, tri.dv, den, mv);
      }
    }
    BlendBlock<kKey>(b, out, n, t.key);
    out += n;
    count -= n;
  }
}
#endif

// Rows along which the texel row stays put and the texel column moves by a
// whole step (every axis-aligned quad whose size divides 256 times the
// texture's): the editor's frames.

// Nearest: a copy of texel runs when the step is one texel, else a strided
// gather.
void RowNearest32(std::uint32_t* out, std::int64_t count, const TextureView& t, std::int64_t q,
                  std::int64_t dq, std::int64_t mod, std::int64_t y) {
  const auto* row = reinterpret_cast<const std::uint32_t*>(t.data + y * t.pitch);
  if (dq == 256) {
    std::int64_t x = q >> 8;
    while (count > 0) {
      const std::int64_t run = std::min(count, t.width - x);
      std::memcpy(out, row + x, static_cast<std::size_t>(run) * 4);
      out += run;
      count -= run;
      x = 0;
    }
    return;
  }
  for (std::int64_t k = 0; k < count; ++k) {
    out[k] = row[q >> 8];
    q += dq;
    q -= mod & -static_cast<std::int64_t>(q >= mod);
  }
}

// Bilinear between two fixed texel rows. With a step of one texel the
// weights are the same all along the row and the texels come in runs.
void RowBilinear32(std::uint32_t* out, std::int64_t count, const TextureView& t, std::int64_t q,
                   std::int64_t dq, std::int64_t mod, std::int64_t y0, std::int64_t fy) {
  const std::int64_t y1 = y0 + 1 == t.height ? 0 : y0 + 1;
  const auto* row0 = reinterpret_cast<const std::uint32_t*>(t.data + y0 * t.pitch);
  const auto* row1 = reinterpret_cast<const std::uint32_t*>(t.data + y1 * t.pitch);
  if (dq != 256) {
    for (std::int64_t k = 0; k < count; ++k) {
      const std::int64_t x0 = q >> 8, x1 = x0 + 1 == t.width ? 0 : x0 + 1;
      out[k] = Bilinear32(row0[x0], row0[x1], row1[x0], row1[x1], static_cast<std::uint32_t>(q & 255),
                          static_cast<std::uint32_t>(fy));
      q += dq;
      q -= mod & -static_cast<std::int64_t>(q >= mod);
    }
    return;
  }
  const std::uint32_t fx = static_cast<std::uint32_t>(q & 255);
  std::int64_t x = q >> 8;
  while (count > 0) {
    // Texels x and x + 1 side by side up to the last column.
    std::int64_t run = std::min(count, t.width - 1 - x);
    std::int64_t k = 0;
#if defined(__SSE2__)
    const __m128i wx0 = _mm_set1_epi16(static_cast<short>(256 - fx));
    const __m128i wx1 = _mm_set1_epi16(static_cast<short>(fx));
    const __m128i wy0 = _mm_set1_epi16(static_cast<short>(256 - fy));
    const __m128i wy1 = _mm_set1_epi16(static_cast<short>(fy));
    const __m128i half = _mm_set1_epi32(32768);
    const __m128i zero = _mm_setzero_si128();
    // Per channel: h = left * (256 - fx) + right * fx fits 16 bits; then
    // h0 * (256 - fy) + h1 * fy in 32 bits, rounded: the one-pass sum.
    auto vertical = [&](__m128i h0, __m128i h1) {
      const __m128i lo0 = _mm_mullo_epi16(h0, wy0), hi0 = _mm_mulhi_epu16(h0, wy0);
      const __m128i lo1 = _mm_mullo_epi16(h1, wy1), hi1 = _mm_mulhi_epu16(h1, wy1);
      const __m128i a = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo0, hi0), _mm_unpacklo_epi16(lo1, hi1)), half);
      const __m128i b = _mm_add_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo0, hi0), _mm_unpackhi_epi16(lo1, hi1)), half);
      return _mm_packs_epi32(_mm_srli_epi32(a, 16), _mm_srli_epi32(b, 16));
    };
    if (fx == 128 && fy == 128) {
      // Every weight a quarter: (sum of the four + 2) / 4, the same rounding.
      const __m128i two = _mm_set1_epi16(2);
      for (; k + 4 <= run; k += 4) {
        const auto* p0 = row0 + x + k;
        const auto* p1 = row1 + x + k;
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + 1));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + 1));
        auto sum = [&](auto unpack) {
          const __m128i s = _mm_add_epi16(_mm_add_epi16(unpack(a0, zero), unpack(a1, zero)),
                                          _mm_add_epi16(unpack(b0, zero), unpack(b1, zero)));
          return _mm_srli_epi16(_mm_add_epi16(s, two), 2);
        };
        const __m128i lo = sum([](__m128i a, __m128i z) { return _mm_unpacklo_epi8(a, z); });
        const __m128i hi = sum([](__m128i a, __m128i z) { return _mm_unpackhi_epi8(a, z); });
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(lo, hi));
      }
    }
    for (; k + 4 <= run; k += 4) {
      const auto* p0 = row0 + x + k;
      const auto* p1 = row1 + x + k;
      const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0));
      const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + 1));
      const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1));
      const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + 1));
      auto horizontal = [&](__m128i l, __m128i r, bool high) {
        const __m128i l16 = high ? _mm_unpackhi_epi8(l, zero) : _mm_unpacklo_epi8(l, zero);
        const __m128i r16 = high ? _mm_unpackhi_epi8(r, zero) : _mm_unpacklo_epi8(r, zero);
        return _mm_add_epi16(_mm_mullo_epi16(l16, wx0), _mm_mullo_epi16(r16, wx1));
      };
      const __m128i lo = vertical(horizontal(a0, a1, false), horizontal(b0, b1, false));
      const __m128i hi = vertical(horizontal(a0, a1, true), horizontal(b0, b1, true));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; k < run; ++k) {
      out[k] = Bilinear32(row0[x + k], row0[x + k + 1], row1[x + k], row1[x + k + 1], fx,
                          static_cast<std::uint32_t>(fy));
    }
    out += run;
    count -= run;
    x += run;
    if (count > 0) {
      // The last column blends with the first.
      out[0] = Bilinear32(row0[x], row0[0], row1[x], row1[0], fx, static_cast<std::uint32_t>(fy));
      ++out;
      --count;
      x = 0;
    }
  }
}

// Everything else: any formats, keying, modulation, blending, dithering.
struct PixelRules {
  PixelFormat target_format;
  int target_bpp;
  bool modulate;
  std::uint32_t diffuse;  // ARGB
  std::uint32_t alpha;
  bool blend;
  std::uint32_t src_blend, dest_blend;
  bool dither;
};

constexpr std::uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

std::uint32_t BlendFactor(std::uint32_t mode, std::uint32_t alpha) {
  switch (mode) {
    case kBlendZero: return 0;
    case kBlendSrcAlpha: return alpha;
    case kBlendInvSrcAlpha: return 255 - alpha;
    default: return 255;
  }
}

// The level a channel packs to, one higher where the dither says so: the
// channel's place between the widened colours of its level and the next,
// scaled to 0..15, against the pixel's threshold.
std::uint32_t DitherChannel(std::uint32_t c, int bits, std::uint32_t threshold) {
  const int drop = 8 - bits;
  auto widen = [bits, drop](std::uint32_t level) { return level << drop | level >> (bits - drop); };
  std::uint32_t level = c >> drop;
  if (level < (1u << bits) - 1) {
    const std::uint32_t lo = widen(level), hi = widen(level + 1);
    if (c > lo && (c - lo) * 16 > threshold * (hi - lo)) ++level;
  }
  return level << drop;
}

void SpanGeneric(std::uint8_t* out, std::int32_t x, std::int32_t y, std::int64_t count,
                 const TextureView& t, const Triangle& tri, const PixelRules& p, Walk u, Walk v) {
  const std::int64_t den = tri.den, mu = tri.u.mod, mv = tri.v.mod;
  for (std::int64_t k = 0; k < count; ++k, ++x, out += p.target_bpp) {
    const std::int64_t x0 = u.q >> 8, y0 = v.q >> 8;
    std::uint32_t ch[3];
    bool skip = false;
    if (tri.bilinear) {
      const std::int64_t fx = u.q & 255, fy = v.q & 255;
      const std::int64_t x1 = x0 + 1 == t.width ? 0 : x0 + 1;
      const std::int64_t y1 = y0 + 1 == t.height ? 0 : y0 + 1;
      const std::uint32_t r00 = t.Raw(x0, y0), r10 = t.Raw(x1, y0), r01 = t.Raw(x0, y1),
                          r11 = t.Raw(x1, y1);
      if (t.keyed) {
        const std::uint32_t nearest = fy >= 128 ? (fx >= 128 ? r11 : r01) : (fx >= 128 ? r10 : r00);
        skip = nearest == t.key;
      }
      const ColorRef c00 = t.format.Unpack(r00), c10 = t.format.Unpack(r10),
                     c01 = t.format.Unpack(r01), c11 = t.format.Unpack(r11);
      const std::int64_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy),
                         w01 = (256 - fx) * fy, w11 = fx * fy;
      for (int c = 0; c < 3; ++c) {
        const int s = 8 * c;
        ch[c] = static_cast<std::uint32_t>(((c00 >> s & 0xFF) * w00 + (c10 >> s & 0xFF) * w10 +
                                            (c01 >> s & 0xFF) * w01 + (c11 >> s & 0xFF) * w11 +
                                            32768) >> 16);
      }
    } else {
      const std::uint32_t raw = t.Raw(x0, y0);
      skip = t.keyed && raw == t.key;
      const ColorRef c = t.format.Unpack(raw);
      ch[0] = RedOf(c);
      ch[1] = GreenOf(c);
      ch[2] = BlueOf(c);
    }
    if (!skip) {
      if (p.modulate) {
        // Diffuse is ARGB: red in bits 16-23, blue in 0-7.
        const std::uint32_t d[3] = {p.diffuse >> 16 & 0xFF, p.diffuse >> 8 & 0xFF, p.diffuse & 0xFF};
        for (int c = 0; c < 3; ++c) ch[c] = (ch[c] * d[c] + 127) / 255;
      }
      if (p.blend) {
        std::uint32_t prev = 0;
        std::memcpy(&prev, out, p.target_bpp);
        const ColorRef before = p.target_format.Unpack(prev);
        const std::uint32_t b[3] = {RedOf(before), GreenOf(before), BlueOf(before)};
        const std::uint32_t fs = BlendFactor(p.src_blend, p.alpha);
        const std::uint32_t fd = BlendFactor(p.dest_blend, p.alpha);
        for (int c = 0; c < 3; ++c) ch[c] = std::min<std::uint32_t>(255, (ch[c] * fs + b[c] * fd + 127) / 255);
      }
      if (p.dither) {
        const std::uint32_t threshold = kBayer[y & 3][x & 3];
        const bool six = p.target_format.depth == 16;
        ch[0] = DitherChannel(ch[0], 5, threshold);
        ch[1] = DitherChannel(ch[1], six ? 6 : 5, threshold);
        ch[2] = DitherChannel(ch[2], 5, threshold);
      }
      const std::uint32_t raw_out = p.target_format.Pack(MakeColorRef(ch[0], ch[1], ch[2]));
      std::memcpy(out, &raw_out, p.target_bpp);  // little-endian: the low bytes
    }
    Advance(u.q, u.r, tri.du, den, mu);
    Advance(v.q, v.r, tri.dv, den, mv);
  }
}

// Everything a whole-target draw's pixels follow from, once it is known not
// to read what the target held: the same key, the same image.
struct ReplayKey {
  const Surface* texture = nullptr;
  std::uint64_t texture_version = 0;
  std::int32_t texture_width = 0, texture_height = 0;
  PixelFormat texture_format;
  bool texture_keyed = false;
  std::uint32_t texture_key = 0;
  const Surface* target = nullptr;
  std::int32_t target_width = 0, target_height = 0;
  PixelFormat target_format;
  std::array<QuadVertex, 4> vertices{};
  std::array<std::uint32_t, kRenderStates> render{};
  std::array<std::uint32_t, kStageStates> stage{};

  friend bool operator==(const ReplayKey& a, const ReplayKey& b) {
    // Vertices bitwise: -0 and 0, or two NaNs, are not taken for each other.
    return a.texture == b.texture && a.texture_version == b.texture_version &&
           a.texture_width == b.texture_width && a.texture_height == b.texture_height &&
           a.texture_format == b.texture_format && a.texture_keyed == b.texture_keyed &&
           a.texture_key == b.texture_key && a.target == b.target &&
           a.target_width == b.target_width && a.target_height == b.target_height &&
           a.target_format == b.target_format &&
           std::memcmp(a.vertices.data(), b.vertices.data(), sizeof a.vertices) == 0 &&
           a.render == b.render && a.stage == b.stage;
  }
};

// A copy too large to stay in the cache: stored past it, which spares the
// reads of the old contents a plain copy makes.
void CopyPast(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
#if defined(__SSE2__)
  const std::size_t head = std::min(bytes, (16 - reinterpret_cast<std::uintptr_t>(to) % 16) % 16);
  std::memcpy(to, from, head);
  std::size_t k = head;
  for (; k + 64 <= bytes; k += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + k), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + k + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + k + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + k + 48), d);
  }
  std::memcpy(to + k, from + k, bytes - k);
  _mm_sfence();
#else
  std::memcpy(to, from, bytes);
#endif
}

// Copies `rows` rows of `bytes` bytes. What fits in the cache is copied
// plainly on the caller's core: waking the helper costs more than it saves
// there. Larger copies are stored past the cache, on both cores.
void CopyRows(std::uint8_t* to, std::ptrdiff_t to_pitch, const std::uint8_t* from,
              std::ptrdiff_t from_pitch, std::int32_t rows, std::size_t bytes) {
  constexpr std::size_t kCached = std::size_t{8} << 20;
  const bool past = bytes * static_cast<std::size_t>(rows) > kCached;
  const bool whole = to_pitch == from_pitch && static_cast<std::size_t>(to_pitch) == bytes;
  ParallelRange(rows, past ? 2 : rows + 1,
                [&](std::int64_t b, std::int64_t e) {
                  auto copy = [past](std::uint8_t* t, const std::uint8_t* f, std::size_t n) {
                    past ? CopyPast(t, f, n) : static_cast<void>(std::memcpy(t, f, n));
                  };
                  if (whole) {
                    copy(to + b * to_pitch, from + b * from_pitch, bytes * static_cast<std::size_t>(e - b));
                    return;
                  }
                  for (std::int64_t r = b; r < e; ++r) copy(to + r * to_pitch, from + r * from_pitch, bytes);
                });
}

}  // namespace

struct RenderDevice::State {
  explicit State(Surface& t) : target(t) {}
  Surface& target;
  bool in_scene = false;
  std::array<std::uint32_t, kRenderStates> render{0, kBlendOne, kBlendZero, 0, 0, kCullCcw};
  std::array<std::array<std::uint32_t, kStageStates>, kStages> stage;
  std::array<Surface*, kStages> textures{};

  // The editor draws the same picture over the whole target every frame:
  // the last such draw's key and the image it left, to be copied back
  // instead of drawn again.
  ReplayKey replay_key;
  std::unique_ptr<Surface> replay_image;  // null while nothing is kept

  // The key of a draw that covers the whole target with pixels taken from
  // the texture alone; false for any other draw, which is never replayed.
  bool ReplayableKey(const QuadVertex* vertices, int count, const Surface& tex, ReplayKey& key) const;
  void Keep(const ReplayKey& key);

  // Sets up the triangle a, b, c; false when it draws nothing.
  bool Setup(const QuadVertex& a, const QuadVertex& b, const QuadVertex& c, const Surface& tex,
             Triangle& tri) const;
  void Draw(const Triangle* tris, int count, const Surface& tex);
};

bool RenderDevice::State::Setup(const QuadVertex& a, const QuadVertex& b, const QuadVertex& c,
                                const Surface& tex, Triangle& tri) const {
  const QuadVertex* v[3] = {&a, &b, &c};
  std::int64_t px[3], py[3];
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(v[k]->x) || !std::isfinite(v[k]->y)) return false;
    const double lim = static_cast<double>(kMaxPosition);
    px[k] = static_cast<std::int64_t>(std::llround(std::clamp(double{v[k]->x} * kSubpixel, -lim, lim)));
    py[k] = static_cast<std::int64_t>(std::llround(std::clamp(double{v[k]->y} * kSubpixel, -lim, lim)));
  }
  std::int64_t area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
  if (area == 0) return false;
  const std::uint32_t cull = render[static_cast<int>(RenderState::kCullMode)];
  if ((cull == kCullCcw && area < 0) || (cull == kCullCw && area > 0)) return false;
  tri.color = a.color;
  int order[3] = {0, 1, 2};
  if (area < 0) {
    std::swap(order[1], order[2]);
    area = -area;
  }
  const int i0 = order[0], i1 = order[1], i2 = order[2];
  tri.edges[0] = MakeEdge(px[i1], py[i1], px[i2], py[i2]);  // weight of vertex i0
  tri.edges[1] = MakeEdge(px[i2], py[i2], px[i0], py[i0]);
  tri.edges[2] = MakeEdge(px[i0], py[i0], px[i1], py[i1]);

  // Rows whose centre lies within the triangle's vertical extent.
  const std::int64_t ymin = std::min({py[0], py[1], py[2]}), ymax = std::max({py[0], py[1], py[2]});
  const std::int64_t rows = std::min<std::int64_t>(target.height(), kMaxSide);
  tri.top = static_cast<std::int32_t>(std::clamp<std::int64_t>(-FloorDiv(-ymin, kSubpixel), 0, rows));
  tri.bottom = static_cast<std::int32_t>(std::clamp<std::int64_t>(FloorDiv(ymax, kSubpixel) + 1, 0, rows));
  if (tri.top >= tri.bottom) return false;

  // Texture coordinates on one scale 2^S, less a common whole number (which
  // the wrap makes invisible).
  Dyadic tu[3], tv[3];
  int need = 0;
  for (int k = 0; k < 3; ++k) {
    tu[k] = ToDyadic(v[order[k]]->tu);
    tv[k] = ToDyadic(v[order[k]]->tv);
    need = std::max({need, -tu[k].e, -tv[k].e});
  }
  const int shift = std::clamp(need, 0, std::min(32, 61 - BitLength(static_cast<std::uint64_t>(area))));
  tri.den = area << shift;
  const i128 whole_u = static_cast<i128>(std::floor(ClampCoordinate(v[order[0]]->tu))) * (i128{1} << shift);
  const i128 whole_v = static_cast<i128>(std::floor(ClampCoordinate(v[order[0]]->tv))) * (i128{1} << shift);
  auto make = [&](const Dyadic* t, i128 whole, std::int64_t side, bool centred) {
    Coord co;
    co.mod = side * 256;
    for (int k = 0; k < 3; ++k) {
      const i128 value = Scale(t[k], shift) - whole;
      co.step += value * tri.edges[k].step;
      co.at_j += value * tri.edges[k].at_j;
      co.base += value * tri.edges[k].base;
    }
    co.step *= 256 * side;
    co.at_j *= 256 * side;
    co.base *= 256 * side;
    if (centred) co.base -= static_cast<i128>(128) * tri.den;
    return co;
  };
  // The texel step per pixel step picks the filter; it does not depend on the
  // bilinear offset, so measure it first.
  const std::uint32_t mag = stage[0][static_cast<int>(StageState::kMagFilter)];
  const std::uint32_t min = stage[0][static_cast<int>(StageState::kMinFilter)];
  const Coord gu = make(tu, whole_u, tex.width(), false);
  const Coord gv = make(tv, whole_v, tex.height(), false);
  const bool minified = Minifies(gu.step, gv.step, gu.at_j, gv.at_j, tri.den);
  tri.bilinear = (minified ? min : mag) == kFilterLinear;
  tri.u = tri.bilinear ? make(tu, whole_u, tex.width(), true) : gu;
  tri.v = tri.bilinear ? make(tv, whole_v, tex.height(), true) : gv;
  Split(tri.u.step, tri.den, tri.u.mod, tri.du.dq, tri.du.dr);
  Split(tri.v.step, tri.den, tri.v.mod, tri.dv.dq, tri.dv.dr);
  if (tri.bilinear) {
    tri.reduced_u = Reduced(tri.u, tri.den);
    tri.reduced_v = Reduced(tri.v, tri.den);
  }
  return true;
}

void RenderDevice::State::Draw(const Triangle* tris, int count, const Surface& tex) {
  std::int32_t top = kMaxSide, bottom = 0;
  std::int64_t work = 0;
  for (int k = 0; k < count; ++k) {
    top = std::min(top, tris[k].top);
    bottom = std::max(bottom, tris[k].bottom);
    work += static_cast<std::int64_t>(tris[k].bottom - tris[k].top) * target.width();
  }
  if (top >= bottom) return;

  const bool keyed = render[static_cast<int>(RenderState::kColorKeyEnable)] != 0 && tex.has_color_key();
  const TextureView view{tex.data(), tex.pitch(), tex.width(), tex.height(), tex.format(),
                         tex.format().bytes_per_pixel(), keyed, tex.color_key()};
  const std::uint32_t alpha_op = stage[0][static_cast<int>(StageState::kAlphaOp)];
  PixelRules base{target.format(),
                  target.format().bytes_per_pixel(),
                  false,
                  0xFFFFFFFF,
                  255,
                  render[static_cast<int>(RenderState::kAlphaBlendEnable)] != 0,
                  render[static_cast<int>(RenderState::kSrcBlend)],
                  render[static_cast<int>(RenderState::kDestBlend)],
                  render[static_cast<int>(RenderState::kDitherEnable)] != 0 && target.format().depth <= 16};
  const std::int64_t columns = std::min<std::int64_t>(target.width(), kMaxSide);
  std::uint8_t* const pixels = target.data();
  const std::ptrdiff_t pitch = target.pitch();

  auto rows = [&](std::int64_t begin, std::int64_t end) {
    for (int k = 0; k < count; ++k) {
      const Triangle& tri = tris[k];
      PixelRules p = base;
      p.diffuse = tri.color;
      p.modulate = (tri.color & 0xFFFFFF) != 0xFFFFFF;
      p.alpha = alpha_op == kOpSelectArg2 ? tri.color >> 24 : 255;
      if (p.blend) {
        // Blending that leaves the texel as it is: a plain store.
        const std::uint32_t fs = BlendFactor(p.src_blend, p.alpha), fd = BlendFactor(p.dest_blend, p.alpha);
        if (fs == 255 && fd == 0) p.blend = false;
      }
      const bool fast = view.bpp == 4 && p.target_bpp == 4 && view.format == p.target_format &&
                        !p.modulate && !p.blend;
      // The texel row fixed along a pixel row, the column moving whole steps.
      const bool row_steps = tri.dv.dq == 0 && tri.dv.dr == 0 && tri.du.dr == 0;
      const std::int32_t y0 = std::max<std::int32_t>(tri.top, static_cast<std::int32_t>(begin));
      const std::int32_t y1 = std::min<std::int32_t>(tri.bottom, static_cast<std::int32_t>(end));
      for (std::int32_t j = y0; j < y1; ++j) {
        // The row's span from the three edges: E = step * i + c >= bias.
        std::int64_t lo = 0, hi = columns;
        for (const Edge& e : tri.edges) {
          const std::int64_t c = e.at_j * j + e.base;
          if (e.step > 0) {
            lo = std::max(lo, -FloorDiv(-(e.bias - c), e.step));
          } else if (e.step < 0) {
            hi = std::min(hi, FloorDiv(c - e.bias, -e.step) + 1);
          } else if (c < e.bias) {
            hi = lo;
          }
        }
        if (lo >= hi) continue;
        Walk u = tri.du, v = tri.dv;
        Split(tri.u.step * lo + tri.u.at_j * j + tri.u.base, tri.den, tri.u.mod, u.q, u.r);
        Split(tri.v.step * lo + tri.v.at_j * j + tri.v.base, tri.den, tri.v.mod, v.q, v.r);
        std::uint8_t* out = pixels + j * pitch + lo * p.target_bpp;
        const std::int64_t n = hi - lo;
        if (fast) {
          auto* out32 = reinterpret_cast<std::uint32_t*>(out);
          if (row_steps && !keyed && !tri.bilinear) {
            RowNearest32(out32, n, view, u.q, tri.du.dq, tri.u.mod, v.q >> 8);
          } else if (row_steps && !keyed) {
            RowBilinear32(out32, n, view, u.q, tri.du.dq, tri.u.mod, v.q >> 8, v.q & 255);
          } else if (tri.bilinear) {
#if defined(__SSE2__)
            keyed ? SpanBilinear32<true>(out32, n, view, tri, u, v)
                  : SpanBilinear32<false>(out32, n, view, tri, u, v);
#else
            keyed ? Span32<true, true>(out32, n, view, tri, u, v)
                  : Span32<true, false>(out32, n, view, tri, u, v);
#endif
          } else {
            keyed ? Span32<false, true>(out32, n, view, tri, u, v)
                  : Span32<false, false>(out32, n, view, tri, u, v);
          }
        } else {
          SpanGeneric(out, static_cast<std::int32_t>(lo), j, n, view, tri, p, u, v);
        }
      }
    }
  };
  // Rows are shared out; each half draws the triangles in order, so overlaps
  // come out as they would on one thread. Small draws stay on the caller.
  constexpr std::int64_t kParallelPixels = 1 << 16;
  const std::int64_t span = bottom - top;
  ParallelRange(span, work >= kParallelPixels ? 2 : span + 1,
                [&](std::int64_t b, std::int64_t e) { rows(top + b, top + e); });
}

bool RenderDevice::State::ReplayableKey(const QuadVertex* vertices, int count, const Surface& tex,
                                        ReplayKey& key) const {
  if (count != 4) return false;
  const std::int32_t w = target.width(), h = target.height();
  if (w > kMaxSide || h > kMaxSide) return false;
  // The strip's triangles (0, 1, 2) and (1, 3, 2) are the two halves of the
  // rectangle (0, 0)-(w, h) when every vertex sits on a corner, 1 and 2 on
  // opposite ones and so 0 and 3 on the other two; the fill rule then gives
  // every pixel to exactly one of them.
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  int corners[4];
  for (int k = 0; k < 4; ++k) {
    const QuadVertex& v = vertices[k];
    const bool x0 = v.x == 0, x1 = v.x == fw, y0 = v.y == 0, y1 = v.y == fh;
    if (!(x0 || x1) || !(y0 || y1)) return false;
    corners[k] = (x1 ? 1 : 0) | (y1 ? 2 : 0);
  }
  if ((corners[1] ^ corners[2]) != 3 || (corners[0] ^ corners[3]) != 3) return false;
  // Both halves run the same way round; neither may be culled.
  const std::int64_t ax = vertices[0].x, ay = vertices[0].y;
  const std::int64_t area = (static_cast<std::int64_t>(vertices[1].x) - ax) * (static_cast<std::int64_t>(vertices[2].y) - ay) -
                            (static_cast<std::int64_t>(vertices[2].x) - ax) * (static_cast<std::int64_t>(vertices[1].y) - ay);
  const std::uint32_t cull = render[static_cast<int>(RenderState::kCullMode)];
  if ((cull == kCullCcw && area < 0) || (cull == kCullCw && area > 0)) return false;

  // Every pixel written from the texture alone: no key leaving pixels alone,
  // no blend that reads the target, for either triangle's colour.
  if (render[static_cast<int>(RenderState::kColorKeyEnable)] != 0 && tex.has_color_key()) return false;
  if (render[static_cast<int>(RenderState::kAlphaBlendEnable)] != 0) {
    const std::uint32_t alpha_op = stage[0][static_cast<int>(StageState::kAlphaOp)];
    for (const QuadVertex* v : {&vertices[0], &vertices[1]}) {
      const std::uint32_t alpha = alpha_op == kOpSelectArg2 ? v->color >> 24 : 255;
      if (BlendFactor(render[static_cast<int>(RenderState::kDestBlend)], alpha) != 0) return false;
    }
  }

  key.texture = &tex;
  key.texture_version = tex.version();
  key.texture_width = tex.width();
  key.texture_height = tex.height();
  key.texture_format = tex.format();
  key.texture_keyed = tex.has_color_key();
  key.texture_key = tex.color_key();
  key.target = &target;
  key.target_width = w;
  key.target_height = h;
  key.target_format = target.format();
  std::memcpy(key.vertices.data(), vertices, sizeof key.vertices);
  key.render = render;
  key.stage = stage[0];
  return true;
}

void RenderDevice::State::Keep(const ReplayKey& key) {
  const Surface& drawn = target;
  if (!replay_image || replay_image->width() != drawn.width() || replay_image->height() != drawn.height() ||
      !(replay_image->format() == drawn.format())) {
    replay_image.reset();
    replay_image = Surface::Create(drawn.width(), drawn.height(), drawn.format());
    if (!replay_image) return;  // no memory to spare: draw every time
  }
  CopyRows(replay_image->data(), replay_image->pitch(), drawn.data(), drawn.pitch(), drawn.height(),
           static_cast<std::size_t>(drawn.width()) * drawn.format().bytes_per_pixel());
  replay_key = key;
}

RenderDevice::RenderDevice(Surface& target) : state_(std::make_unique<State>(target)) {
  for (auto& s : state_->stage) s = {kFilterPoint, kFilterPoint, kMipNone, kAddressWrap, kOpModulate, kOpSelectArg1};
}
RenderDevice::~RenderDevice() = default;

DeviceCaps RenderDevice::GetCaps() const { return {kMaxTextureSide, kMaxTextureSide}; }
Surface& RenderDevice::target() const { return state_->target; }

bool RenderDevice::BeginScene() {
  if (state_->in_scene) return false;
  state_->in_scene = true;
  return true;
}

bool RenderDevice::EndScene() {
  if (!state_->in_scene) return false;
  state_->in_scene = false;
  return true;
}

bool RenderDevice::in_scene() const { return state_->in_scene; }

void RenderDevice::SetRenderState(RenderState state, std::uint32_t value) {
  const int i = static_cast<int>(state);
  if (i >= 0 && i < kRenderStates) state_->render[i] = value;
}

std::uint32_t RenderDevice::GetRenderState(RenderState state) const {
  const int i = static_cast<int>(state);
  return i >= 0 && i < kRenderStates ? state_->render[i] : 0;
}

void RenderDevice::SetTextureStageState(int stage, StageState state, std::uint32_t value) {
  const int i = static_cast<int>(state);
  if (stage >= 0 && stage < kStages && i >= 0 && i < kStageStates) state_->stage[stage][i] = value;
}

std::uint32_t RenderDevice::GetTextureStageState(int stage, StageState state) const {
  const int i = static_cast<int>(state);
  return stage >= 0 && stage < kStages && i >= 0 && i < kStageStates ? state_->stage[stage][i] : 0;
}

void RenderDevice::SetTexture(int stage, Surface* texture) {
  if (stage >= 0 && stage < kStages) state_->textures[stage] = texture;
}

Surface* RenderDevice::texture(int stage) const {
  return stage >= 0 && stage < kStages ? state_->textures[stage] : nullptr;
}

void RenderDevice::DrawTriangleStrip(const QuadVertex* vertices, int count) {
  const Surface* tex = state_->textures[0];
  if (!state_->in_scene || vertices == nullptr || count < 3 || tex == nullptr) return;
  if (tex->width() > kMaxSide || tex->height() > kMaxSide) return;
  ReplayKey key;
  const bool replayable = state_->ReplayableKey(vertices, count, *tex, key);
  if (replayable && state_->replay_image && state_->replay_key == key) {
    const Surface& image = *state_->replay_image;
    Surface& target = state_->target;
    // Every pixel of every row is written: a clear still owed is dropped.
    CopyRows(target.OverwriteAll(), target.pitch(), image.data(), image.pitch(), image.height(),
             static_cast<std::size_t>(image.width()) * image.format().bytes_per_pixel());
    return;
  }
  // A few triangles at a time, set up on the stack: a draw allocates nothing.
  constexpr int kBatch = 8;
  std::array<Triangle, kBatch> tris;
  int n = 0;
  for (int k = 0; k + 2 < count; ++k) {
    const QuadVertex& a = vertices[k];
    const QuadVertex& b = vertices[k % 2 == 0 ? k + 1 : k + 2];
    const QuadVertex& c = vertices[k % 2 == 0 ? k + 2 : k + 1];
    if (state_->Setup(a, b, c, *tex, tris[n])) ++n;
    if (n == kBatch) {
      state_->Draw(tris.data(), n, *tex);
      n = 0;
    }
  }
  if (n > 0) state_->Draw(tris.data(), n, *tex);
  if (replayable) state_->Keep(key);
}

}  // namespace texcut
