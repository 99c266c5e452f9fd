#pragma once

// The exact integer arithmetic a triangle is drawn with: positions in 1/256
// pixel, edge functions over the pixel grid, and texel positions walked along
// a row as quotient plus remainder over the triangle's doubled area. The
// rules it serves are listed at the top of render_device.cpp.

#include <array>
#include <cstdint>

namespace texcut::raster {

using i128 = __int128;

inline constexpr std::int64_t kSubpixel = 256;                   // positions in 1/256 pixel
inline constexpr std::int64_t kMaxPosition = 65536 * kSubpixel;  // +-65536 pixels
inline constexpr std::int32_t kMaxSide = 32768;                  // texture and target sides used

inline std::int64_t FloorDiv(std::int64_t n, std::int64_t d) {  // d > 0
  std::int64_t q = n / d;
  if (n % d < 0) --q;
  return q;
}

// A value q + r / den along a row: q is kept modulo `mod` (256 times the
// texture side), 0 <= r < den.
struct Walk {
  std::int64_t q = 0, r = 0, dq = 0, dr = 0;
};

inline void Split(i128 n, std::int64_t den, std::int64_t mod, std::int64_t& q, std::int64_t& r) {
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

// Positions in 1/256 pixel.
Edge MakeEdge(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by);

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

// den / gcd(den, step, at_j, base): the walk's remainders are multiples of
// den / reduced.
std::int64_t Reduced(const Coord& c, std::int64_t den);

// Exact m * 2^e of a float coordinate, clamped to a sane range.
struct Dyadic {
  std::int64_t m = 0;
  int e = 0;
};

// The coordinate as a double within +-32768; 0 for one that is not finite.
double ClampCoordinate(float value);
Dyadic ToDyadic(float value);

// value * 2^shift, rounded half up when shift < 0.
i128 Scale(const Dyadic& d, int shift);

inline int BitLength(std::uint64_t v) { return v == 0 ? 0 : 64 - __builtin_clzll(v); }

// max over x and y of the squared texel step per pixel step, compared with 1.
bool Minifies(i128 ux, i128 vx, i128 uy, i128 vy, std::int64_t den);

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

}  // namespace texcut::raster
