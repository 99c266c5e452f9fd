#include "render/texel_sampling.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace texcut::raster {
namespace {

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

// The tight loop: 32-bit texture and target of one format, a plain store.
// A function of its own: inlined into SpanPlain32 the walk no longer fits the
// registers.
template <bool kBilinear, bool kKey>
[[gnu::noinline]] void Span32(std::uint32_t* out, std::int64_t count, const TextureView& t,
                              const Triangle& tri, Walk u, Walk v) {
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

// Four pixels' texels and weights from the block at k.
struct BlockLanes {
  __m128i c00, c10, c01, c11, wx, wy;
};

inline BlockLanes Lanes(const BilinearBlock& b, int k) {
  auto load = [k](const std::uint32_t* lane) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(lane + k));
  };
  return {load(b.c00), load(b.c10), load(b.c01), load(b.c11), load(b.wx), load(b.wy)};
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
  const auto [c00, c10, c01, c11, wx, wy] = Lanes(b, k);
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
  const auto [c00, c10, c01, c11, wx, wy] = Lanes(b, k);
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
    // Four pixels' texels from k on: x + k and x + k + 1 of both rows.
    struct Texels {
      __m128i a0, a1, b0, b1;
    };
    auto texels = [&](std::int64_t at) {
      auto load = [](const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
      const std::uint32_t* p0 = row0 + x + at;
      const std::uint32_t* p1 = row1 + x + at;
      return Texels{load(p0), load(p0 + 1), load(p1), load(p1 + 1)};
    };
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
        const Texels c = texels(k);
        auto sum = [&](auto unpack) {
          const __m128i s = _mm_add_epi16(_mm_add_epi16(unpack(c.a0, zero), unpack(c.a1, zero)),
                                          _mm_add_epi16(unpack(c.b0, zero), unpack(c.b1, zero)));
          return _mm_srli_epi16(_mm_add_epi16(s, two), 2);
        };
        const __m128i lo = sum([](__m128i a, __m128i z) { return _mm_unpacklo_epi8(a, z); });
        const __m128i hi = sum([](__m128i a, __m128i z) { return _mm_unpackhi_epi8(a, z); });
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(lo, hi));
      }
    }
    for (; k + 4 <= run; k += 4) {
      const Texels c = texels(k);
      auto horizontal = [&](__m128i l, __m128i r, bool high) {
        const __m128i l16 = high ? _mm_unpackhi_epi8(l, zero) : _mm_unpacklo_epi8(l, zero);
        const __m128i r16 = high ? _mm_unpackhi_epi8(r, zero) : _mm_unpacklo_epi8(r, zero);
        return _mm_add_epi16(_mm_mullo_epi16(l16, wx0), _mm_mullo_epi16(r16, wx1));
      };
      const __m128i lo = vertical(horizontal(c.a0, c.a1, false), horizontal(c.b0, c.b1, false));
      const __m128i hi = vertical(horizontal(c.a0, c.a1, true), horizontal(c.b0, c.b1, true));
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

}  // namespace

void SpanPlain32(std::uint32_t* out, std::int64_t count, const TextureView& t, const Triangle& tri,
                 Walk u, Walk v) {
  // The texel row fixed along a pixel row, the column moving whole steps.
  const bool row_steps = tri.dv.dq == 0 && tri.dv.dr == 0 && tri.du.dr == 0;
  if (row_steps && !t.keyed && !tri.bilinear) {
    RowNearest32(out, count, t, u.q, tri.du.dq, tri.u.mod, v.q >> 8);
  } else if (row_steps && !t.keyed) {
    RowBilinear32(out, count, t, u.q, tri.du.dq, tri.u.mod, v.q >> 8, v.q & 255);
  } else if (tri.bilinear) {
#if defined(__SSE2__)
    t.keyed ? SpanBilinear32<true>(out, count, t, tri, u, v)
            : SpanBilinear32<false>(out, count, t, tri, u, v);
#else
    t.keyed ? Span32<true, true>(out, count, t, tri, u, v) : Span32<true, false>(out, count, t, tri, u, v);
#endif
  } else {
    t.keyed ? Span32<false, true>(out, count, t, tri, u, v) : Span32<false, false>(out, count, t, tri, u, v);
  }
}

}  // namespace texcut::raster
