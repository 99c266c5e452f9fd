/*
 * Makes surfaces whose height, normals and albedo are known exactly, and renders them as
 * photographs to test against. The generators draw from a generator seeded by the caller, so the
 * order of the draws is part of the result. Render takes its normals from TrueNormals and finds
 * what hides the sky or the sun by walking over the heights with Horizon. Neighbours are looked up
 * with wrap-around, so the borders need no special case.
 */
#include "height_fields.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "base/parallel.h"

namespace texcut::bench {

namespace {

constexpr double kPi = 3.14159265358979323846;

// % keeps the sign of i, so the second step is needed: for n = 64, -1 gives -1, then 63.
std::int32_t Wrap(std::int32_t i, std::int32_t n) { return ((i % n) + n) % n; }

// Bilinear, with floor rather than a cast so that negative places work: x = -0.25 gives x0 = -1
// and fx = 0.75, between the last texel and the first.
float Sample(const MapPlane& p, double x, double y) {
  const auto x0 = static_cast<std::int32_t>(std::floor(x)), y0 = static_cast<std::int32_t>(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  auto at = [&](std::int32_t xx, std::int32_t yy) { return p.at(Wrap(xx, p.width), Wrap(yy, p.height)); };
  return static_cast<float>((1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                            fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1)));
}

MapPlane Constant(std::int32_t size, float v) {
  MapPlane p(size, size);
  std::fill(p.values.begin(), p.values.end(), v);
  return p;
}

// The highest the field rises above the texel, as the tangent of the
// elevation, looking along (dx, dy) up to `reach` texels.
double Horizon(const MapPlane& h, std::int32_t x, std::int32_t y, double dx, double dy, int reach) {
  const double base = h.at(x, y);
  double best = -1e9;
  // Steps of one texel up to 8, then of two, as far samples change the angle less. The result is
  // negative if the field only falls away.
  for (int t = 1; t <= reach; t += (t < 8 ? 1 : 2))
    best = std::max(best, (Sample(h, x + t * dx, y + t * dy) - base) / t);
  return best;
}

}  // namespace

HeightField Bumps(std::int32_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  MapPlane h = Constant(size, 0);
  const int count = size * size / 700;
  for (int i = 0; i < count; ++i) {
    // The height grows with the radius, so small and large bumps are equally steep: r = 10 gives a
    // top of 3 to 7 texels.
    const double cx = u(rng) * size, cy = u(rng) * size, r = 6 + 14 * u(rng), top = r * (0.3 + 0.4 * u(rng));
    // The loops run past the borders and Wrap carries the dome over to the other side. At 3 r it
    // has fallen to exp(-18) of its top, so the cut leaves no visible edge.
    for (int y = static_cast<int>(cy - 3 * r); y <= cy + 3 * r; ++y)
      for (int x = static_cast<int>(cx - 3 * r); x <= cx + 3 * r; ++x) {
        const double d2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (r * r);
        float& v = h.at(Wrap(x, size), Wrap(y, size));
        // The higher dome wins; a sum would pile overlapping ones up.
        v = std::max(v, static_cast<float>(top * std::exp(-2 * d2)));
      }
  }
  return {"bumps", std::move(h), Constant(size, 0.45f)};
}

HeightField Dents(std::int32_t size, std::uint32_t seed) {
  HeightField field = Bumps(size, seed);
  field.name = "dents";
  for (float& v : field.height.values) v = -v;
  return field;
}

HeightField Bricks(std::int32_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> n(0, 1);
  const int bw = 64, bh = 32, mortar = 5;
  const double depth = 5, bevel = 3;
  MapPlane h(size, size), albedo(size, size);
  // The extra column and row hold the bricks cut off when size isn't a multiple of the brick. The
  // pattern tiles only for multiples of 64, where the number of rows is even.
  std::vector<double> tint(static_cast<std::size_t>(size / bw + 1) * (size / bh + 1));
  for (double& t : tint) t = 0.42 * (1 + 0.08 * n(rng));
  for (std::int32_t y = 0; y < size; ++y)
    for (std::int32_t x = 0; x < size; ++x) {
      const int row = y / bh;
      const int xs = Wrap(x + (row % 2) * bw / 2, size);
      const int lx = xs % bw, ly = y % bh;
      // Distance into the brick from its nearest mortar joint.
      const double into = std::min({lx - mortar / 2.0, bw - mortar / 2.0 - lx, ly - mortar / 2.0,
                                    bh - mortar / 2.0 - ly});
      // A texel 4 into a brick, far from the other joints, has into = 1.5 and rise = 0.5, so a
      // height of 2.5. In the mortar into is at most 0 and the height 0.
      const double rise = std::clamp(into / bevel, 0.0, 1.0);
      h.at(x, y) = static_cast<float>(depth * rise * rise * (3 - 2 * rise));
      albedo.at(x, y) = into > 0 ? static_cast<float>(tint[static_cast<std::size_t>(row) * (size / bw + 1) + xs / bw])
                                 : 0.42f;
    }
  // A little roughness on the faces.
  MapPlane rough(size, size);
  for (float& v : rough.values) v = static_cast<float>(0.15 * n(rng));
  for (std::size_t i = 0; i < h.values.size(); ++i) h.values[i] += rough.values[i];
  return {"bricks", std::move(h), std::move(albedo)};
}

HeightField Noise(std::int32_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  MapPlane h = Constant(size, 0);
  for (int period = 64; period >= 4; period /= 2) {
    const int cells = size / period;
    MapPlane lattice(cells, cells);
    for (float& v : lattice.values) v = static_cast<float>(u(rng));
    // In proportion to the period, from 22.4 at 64 down to 1.4 at 4, so the octaves have similar
    // slopes. size must be at least 64, or the coarsest lattice has no cells.
    const double amplitude = 0.35 * period;
    for (std::int32_t y = 0; y < size; ++y)
      for (std::int32_t x = 0; x < size; ++x) {
        // Smoothstep interpolation between lattice values.
        auto smooth = [](double t) { return t * t * (3 - 2 * t); };
        const double gx = static_cast<double>(x) / period, gy = static_cast<double>(y) / period;
        const auto x0 = static_cast<std::int32_t>(gx), y0 = static_cast<std::int32_t>(gy);
        const double sx = smooth(gx - x0), sy = smooth(gy - y0);
        auto at = [&](std::int32_t a, std::int32_t b) { return lattice.at(Wrap(a, cells), Wrap(b, cells)); };
        const double v = (1 - sy) * ((1 - sx) * at(x0, y0) + sx * at(x0 + 1, y0)) +
                         sy * ((1 - sx) * at(x0, y0 + 1) + sx * at(x0 + 1, y0 + 1));
        h.at(x, y) += static_cast<float>(amplitude * v);
      }
  }
  return {"noise", std::move(h), Constant(size, 0.45f)};
}

// A field rising one texel per texel to the right has dx = 1 and len = 1.41, so nx = -0.71 and nz
// = 0.71: the normal leans away from the rise.
void TrueNormals(const MapPlane& height, MapPlane& nx, MapPlane& ny, MapPlane& nz) {
  const std::int32_t w = height.width, hh = height.height;
  nx = ny = nz = MapPlane(w, hh);
  for (std::int32_t y = 0; y < hh; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const double dx = (height.at(Wrap(x + 1, w), y) - height.at(Wrap(x - 1, w), y)) / 2.0;
      const double dy = (height.at(x, Wrap(y + 1, hh)) - height.at(x, Wrap(y - 1, hh))) / 2.0;
      const double len = std::sqrt(dx * dx + dy * dy + 1);
      nx.at(x, y) = static_cast<float>(-dx / len);
      ny.at(x, y) = static_cast<float>(dy / len);  // rows run down, y up
      nz.at(x, y) = static_cast<float>(1 / len);
    }
}

namespace {

LinearTexture Render(const HeightField& field, bool raking) {
  MapPlane nx, ny, nz;
  TrueNormals(field.height, nx, ny, nz);
  const std::int32_t size = field.height.width;
  LinearTexture out(size, size);
  constexpr int kAzimuths = 16, kElevations = 8, kReach = 48;
  const double sun_elevation = 20 * kPi / 180;
  // Rows can run in parallel because a texel writes only its own output and the field and normals
  // are just read.
  ParallelRange(size, 1, [&](std::int64_t begin, std::int64_t end) {
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y)
      for (std::int32_t x = 0; x < size; ++x) {
        // Normal in picture axes (y down the rows) for dot products with
        // directions walked over the rows.
        const double n[3] = {nx.at(x, y), -ny.at(x, y), nz.at(x, y)};
        double sky = 0;
        for (int a = 0; a < kAzimuths; ++a) {
          const double phi = 2 * kPi * (a + 0.5) / kAzimuths;
          const double dx = std::cos(phi), dy = std::sin(phi);
          // A horizon below level counts as 0. The elevation steps then divide only the open sky
          // above it, so no sample needs a test for being hidden.
          const double lowest = std::max(0.0, std::atan(Horizon(field.height, x, y, dx, dy, kReach)));
          const double step = (kPi / 2 - lowest) / kElevations;
          for (int e = 0; e < kElevations; ++e) {
            const double el = lowest + (e + 0.5) * step;
            const double w[3] = {std::cos(el) * dx, std::cos(el) * dy, std::sin(el)};
            const double c = std::max(0.0, n[0] * w[0] + n[1] * w[1] + n[2] * w[2]);
            // cos(el) * step * (2 pi / kAzimuths) is the solid angle of the sample. Over a flat,
            // open texel the sum comes to about pi.
            sky += c * std::cos(el) * step * (2 * kPi / kAzimuths);
          }
        }
        sky /= kPi;  // a flat, open texel sees 1
        double light = sky;
        if (raking) {
          // Sun from the left: towards -x.
          const double l[3] = {-std::cos(sun_elevation), 0, std::sin(sun_elevation)};
          const double lit = std::max(0.0, n[0] * l[0] + n[1] * l[1] + n[2] * l[2]);
          // The tangent of 20 degrees is 0.364, so a step of 5 texels shades up to about 14
          // texels, and a reach of 96 covers rises up to about 35.
          const bool shadow = Horizon(field.height, x, y, -1, 0, 96) > std::tan(sun_elevation);
          // Dividing by the sine gives a flat, sunlit texel 1, so with open sky it shows its
          // albedo. Slopes facing the sun go above 1 and aren't clamped.
          light = 0.15 * sky + (shadow ? 0 : lit / std::sin(sun_elevation)) * 0.85;
        }
        const float v = static_cast<float>(field.albedo.at(x, y) * light);
        for (int c = 0; c < 3; ++c) out.at(c, x, y) = v;
      }
  });
  return out;
}

}  // namespace

LinearTexture RenderOvercast(const HeightField& field) { return Render(field, false); }
LinearTexture RenderRaking(const HeightField& field) { return Render(field, true); }

}  // namespace texcut::bench
