#include "render/pixel_rules.h"

#include <algorithm>
#include <cstring>

namespace texcut::raster {
namespace {

constexpr std::uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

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

}  // namespace

void SpanGeneric(std::uint8_t* out, std::int32_t x, std::int32_t y, std::int64_t count,
                 const TextureView& t, const Triangle& tri, const PixelRules& rules, Walk u,
                 Walk v) {
  // A copy every pixel reads from registers: the byte stores through `out`
  // may alias the caller's, which would be read again for each pixel.
  const PixelRules p = rules;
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

}  // namespace texcut::raster
