// What a full shape-from-shading fit could reach on the normal bench's
// fields, and why texcut's maps do not use one: a height is fitted so that
// the sky it would see under an even overcast (its tilt and the horizon its
// neighbours cast, in 8 directions) matches the photo's shading, by L-BFGS
// on the squared difference. It is given the true albedo, so it shows the
// best case. Printed per field: how closely the model renders the true
// height (mean |model - shading|), the normals' mean angular error after the
// fit started from the true height, and after it started from texcut's own
// relief (at the scale that fits best). Started at the truth it stays near
// it; started from texcut's relief it stays in the basin it began in: it
// sharpens a relief whose ups and downs are already right (bricks, dents)
// and cannot turn over one that has them wrong (a dome read as a pit in a
// moat). A 2048 x 2048 fit of a few hundred steps also takes many minutes,
// not the maps' half second.
//
// Usage: bench_shading_fit [--size N] [--steps S]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "finish/diffuse_relief.h"
#include "finish/material_maps.h"
#include "height_fields.h"

namespace texcut::bench {
namespace {

constexpr double kDegrees = 180.0 / 3.14159265358979323846;

std::int32_t Wrap(std::int32_t i, std::int32_t n) { return ((i % n) + n) % n; }

double MeanAngle(const MapPlane& height, const MapPlane& truth_height) {
  MapPlane ax, ay, az, bx, by, bz;
  TrueNormals(height, ax, ay, az);
  TrueNormals(truth_height, bx, by, bz);
  double sum = 0;
  for (std::size_t i = 0; i < ax.pixels(); ++i)
    sum += std::acos(std::clamp(double{ax.values[i]} * bx.values[i] + double{ay.values[i]} * by.values[i] +
                                    double{az.values[i]} * bz.values[i], -1.0, 1.0));
  return sum / static_cast<double>(ax.pixels()) * kDegrees;
}

// Texels along one of 8 directions at which the horizon is looked for.
struct Direction {
  float dx, dy;  // unit, picture axes (rows down)
  struct Tap {
    std::int32_t ox, oy;
    float inverse_distance;
  };
  std::vector<Tap> taps;
};

std::vector<Direction> Directions() {
  const int steps[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  std::vector<Direction> out;
  for (const auto& s : steps) {
    const float length = std::hypot(static_cast<float>(s[0]), static_cast<float>(s[1]));
    Direction d{s[0] / length, s[1] / length, {}};
    for (int t : {1, 2, 3, 4, 6, 8, 11, 16, 23, 32, 45})
      if (t * length <= 48) d.taps.push_back({t * s[0], t * s[1], 1 / (t * length)});
    out.push_back(d);
  }
  return out;
}

// Sum over texels of (sky seen - shade)^2 and its gradient by the height.
// Per direction the sky above the higher of the horizon and the texel's
// tangent plane, cosine-weighted, in closed form.
double Energy(const std::vector<Direction>& dirs, const MapPlane& h, const MapPlane& shade, MapPlane* gradient,
              MapPlane* rendered = nullptr) {
  const std::int32_t w = h.width, hh = h.height;
  MapPlane slope_x(w, hh), slope_y(w, hh);  // the energy's gradient by the slopes
  if (gradient) *gradient = MapPlane(w, hh);
  const auto n_dirs = static_cast<float>(dirs.size());
  double energy = 0;
  for (std::int32_t y = 0; y < hh; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const float here = h.at(x, y);
      const float gx = (h.at(Wrap(x + 1, w), y) - h.at(Wrap(x - 1, w), y)) / 2;
      const float gy = (h.at(x, Wrap(y + 1, hh)) - h.at(x, Wrap(y - 1, hh))) / 2;
      const float nz = 1 / std::sqrt(1 + gx * gx + gy * gy);
      float sky = 0, u[8], t[8];
      int kind[8], tap[8];
      for (std::size_t a = 0; a < dirs.size(); ++a) {
        const Direction& d = dirs[a];
        float horizon = -1e9f;
        int best = 0;
        for (std::size_t k = 0; k < d.taps.size(); ++k) {
          const auto& p = d.taps[k];
          const float v = (h.at(Wrap(x + p.ox, w), Wrap(y + p.oy, hh)) - here) * p.inverse_distance;
          if (v > horizon) { horizon = v; best = static_cast<int>(k); }
        }
        const float along = gx * d.dx + gy * d.dy;  // the tangent plane's rise
        u[a] = 0;
        kind[a] = 0;
        if (horizon > u[a]) { u[a] = horizon; kind[a] = 1; }
        if (along > u[a]) { u[a] = along; kind[a] = 2; }
        t[a] = -nz * along;  // the normal's lean along the direction
        tap[a] = best;
        const float q = 1 / (1 + u[a] * u[a]);
        sky += nz * q + t[a] * (1.5707963f - std::atan(u[a]) - u[a] * q);
      }
      sky /= n_dirs;
      if (rendered) rendered->at(x, y) = sky;
      const float r = sky - shade.at(x, y);
      energy += double{r} * r;
      if (!gradient) continue;
      const float d_sky = 2 * r / n_dirs;
      float d_nz = 0, d_gx = 0, d_gy = 0;
      for (std::size_t a = 0; a < dirs.size(); ++a) {
        const Direction& d = dirs[a];
        const float q = 1 / (1 + u[a] * u[a]);
        d_nz += d_sky * q;
        const float d_t = d_sky * (1.5707963f - std::atan(u[a]) - u[a] * q);
        d_nz -= d_t * (gx * d.dx + gy * d.dy);
        d_gx -= d_t * nz * d.dx;
        d_gy -= d_t * nz * d.dy;
        const float d_u = d_sky * -2 * (u[a] * nz + t[a]) * q * q;
        if (kind[a] == 1) {
          const auto& p = d.taps[tap[a]];
          gradient->at(Wrap(x + p.ox, w), Wrap(y + p.oy, hh)) += d_u * p.inverse_distance;
          gradient->at(x, y) -= d_u * p.inverse_distance;
        } else if (kind[a] == 2) {
          d_gx += d_u * d.dx;
          d_gy += d_u * d.dy;
        }
      }
      const float n3 = nz * nz * nz;
      slope_x.at(x, y) = d_gx - d_nz * gx * n3;
      slope_y.at(x, y) = d_gy - d_nz * gy * n3;
    }
  if (gradient)
    for (std::int32_t y = 0; y < hh; ++y)
      for (std::int32_t x = 0; x < w; ++x) {
        gradient->at(Wrap(x + 1, w), y) += slope_x.at(x, y) / 2;
        gradient->at(Wrap(x - 1, w), y) -= slope_x.at(x, y) / 2;
        gradient->at(x, Wrap(y + 1, hh)) += slope_y.at(x, y) / 2;
        gradient->at(x, Wrap(y - 1, hh)) -= slope_y.at(x, y) / 2;
      }
  return energy;
}

double Dot(const MapPlane& a, const MapPlane& b) {
  double s = 0;
  for (std::size_t i = 0; i < a.pixels(); ++i) s += double{a.values[i]} * b.values[i];
  return s;
}

void AddScaled(MapPlane& y, double a, const MapPlane& x) {
  for (std::size_t i = 0; i < y.pixels(); ++i) y.values[i] += static_cast<float>(a * x.values[i]);
}

// L-BFGS with 6 pairs and a backtracking line search.
void Fit(const std::vector<Direction>& dirs, MapPlane& h, const MapPlane& shade, int steps) {
  std::vector<MapPlane> s_list, y_list;
  std::vector<double> rho;
  MapPlane g;
  double energy = Energy(dirs, h, shade, &g);
  for (int step = 0; step < steps; ++step) {
    MapPlane q = g;
    std::vector<double> alpha(s_list.size());
    for (int i = static_cast<int>(s_list.size()) - 1; i >= 0; --i) {
      alpha[i] = rho[i] * Dot(s_list[i], q);
      AddScaled(q, -alpha[i], y_list[i]);
    }
    const double gamma = s_list.empty() ? 1 / std::sqrt(Dot(g, g) + 1e-30)
                                        : Dot(s_list.back(), y_list.back()) / Dot(y_list.back(), y_list.back());
    for (float& v : q.values) v = static_cast<float>(v * gamma);
    for (std::size_t i = 0; i < s_list.size(); ++i) AddScaled(q, alpha[i] - rho[i] * Dot(y_list[i], q), s_list[i]);
    const double slope = -Dot(g, q);
    if (slope >= 0) break;
    double length = 1, next_energy = 0;
    MapPlane next, next_g;
    for (int tries = 0; tries < 20; ++tries, length /= 2) {
      next = h;
      AddScaled(next, -length, q);
      next_energy = Energy(dirs, next, shade, &next_g);
      if (next_energy <= energy + 1e-4 * length * slope) break;
    }
    if (!(next_energy < energy)) break;
    MapPlane s = next, y = next_g;
    AddScaled(s, -1, h);
    AddScaled(y, -1, g);
    if (const double sy = Dot(s, y); sy > 1e-20) {
      s_list.push_back(std::move(s));
      y_list.push_back(std::move(y));
      rho.push_back(1 / sy);
      if (s_list.size() > 6) {
        s_list.erase(s_list.begin());
        y_list.erase(y_list.begin());
        rho.erase(rho.begin());
      }
    }
    h = std::move(next);
    g = std::move(next_g);
    energy = next_energy;
  }
}

}  // namespace
}  // namespace texcut::bench

int main(int argc, char** argv) {
  using namespace texcut;
  using namespace texcut::bench;
  int size = 256, steps = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--size") size = std::atoi(argv[i + 1]);
    else if (a == "--steps") steps = std::atoi(argv[i + 1]);
  }
  const std::vector<Direction> dirs = Directions();
  std::printf("| field | model vs render | flat | texcut | fit from the truth | fit from texcut's relief |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const HeightField& field : {Bumps(size, 1), Dents(size, 4), Bricks(size, 2), Noise(size, 3)}) {
    // The photo as a camera stores it (8-bit sRGB), over the true albedo.
    const LinearTexture photo = ToLinearTexture(*ToRectifiedImage(RenderOvercast(field)));
    MapPlane shade(size, size);
    for (std::size_t i = 0; i < shade.pixels(); ++i) shade.values[i] = photo.plane(1)[i] / field.albedo.values[i];
    MapPlane rendered(size, size);
    Energy(dirs, field.height, shade, nullptr, &rendered);
    double model_error = 0;
    for (std::size_t i = 0; i < shade.pixels(); ++i) model_error += std::abs(rendered.values[i] - shade.values[i]);
    const MapPlane flat(size, size);
    MaterialMapOptions options;
    options.wrap = true;
    options.maps.normal = true;
    const MaterialMaps maps = ComputeMaterialMaps(photo, options);
    // texcut's error, from its normals turned back into slopes.
    MapPlane ours_x, ours_y, ours_z, truth_x, truth_y, truth_z;
    TrueNormals(field.height, truth_x, truth_y, truth_z);
    double ours = 0;
    for (std::size_t i = 0; i < shade.pixels(); ++i)
      ours += std::acos(std::clamp(double{maps.normal.x.values[i]} * truth_x.values[i] +
                                       double{maps.normal.y.values[i]} * truth_y.values[i] +
                                       double{maps.normal.z.values[i]} * truth_z.values[i], -1.0, 1.0));
    MapPlane from_truth = field.height;
    Fit(dirs, from_truth, shade, steps);
    HeightOptions height;
    height.edges = EdgeMode::kWrap;
    MapPlane from_ours = ComputeDiffuseRelief(photo, height);
    double mean = 0;
    for (float v : from_ours.values) mean += v;
    mean /= static_cast<double>(from_ours.pixels());
    double best_energy = 1e300, best_scale = 0;
    for (double scale = 1; scale <= 40; scale += 1) {
      MapPlane t = from_ours;
      for (float& v : t.values) v = static_cast<float>((v - mean) * scale);
      if (const double e = Energy(dirs, t, shade, nullptr); e < best_energy) { best_energy = e; best_scale = scale; }
    }
    for (float& v : from_ours.values) v = static_cast<float>((v - mean) * best_scale);
    const double start = MeanAngle(from_ours, field.height);
    Fit(dirs, from_ours, shade, steps);
    std::printf("| %s | %.4f | %.2f | %.2f | %.2f | %.2f (from %.2f, scale %.0f) |\n", field.name.c_str(),
                model_error / static_cast<double>(shade.pixels()), MeanAngle(flat, field.height),
                ours / static_cast<double>(shade.pixels()) * kDegrees, MeanAngle(from_truth, field.height),
                MeanAngle(from_ours, field.height), start, best_scale);
    std::fflush(stdout);
  }
  return 0;
}
