#include "render/raster_walk.h"

#include <algorithm>
#include <cmath>

namespace texcut::raster {
namespace {

constexpr double kMaxCoordinate = 32768.0;  // texture coordinates kept within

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

}  // namespace

Edge MakeEdge(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) {
  const std::int64_t dx = bx - ax, dy = by - ay;
  Edge e;
  e.step = -dy * kSubpixel;
  e.at_j = dx * kSubpixel;
  e.base = -dx * ay + dy * ax;
  e.bias = ((dy == 0 && dx > 0) || dy < 0) ? 0 : 1;
  return e;
}

std::int64_t Reduced(const Coord& c, std::int64_t den) {
  const i128 g = Gcd(Gcd(Gcd(den, c.step), c.at_j), c.base);
  return static_cast<std::int64_t>(den / g);
}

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

i128 Scale(const Dyadic& d, int shift) {
  const int s = d.e + shift;
  if (s >= 0) return static_cast<i128>(d.m) * (i128{1} << s);
  if (s < -62) return 0;
  return (static_cast<i128>(d.m) + (i128{1} << (-s - 1))) >> -s;
}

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

}  // namespace texcut::raster
