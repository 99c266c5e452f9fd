// How well normals come back from photographs of known height fields:
// mean angular error against the true normals, for texcut's maps at their
// defaults (and at the best normal strength, for reference), G'MIC's
// bump2normal (at its default, and at the best input scale and axis signs
// of a sweep), and the flat normal; beside them, the least error any
// weighting of the luminance's octave bands reaches, its weights fitted to
// the true slopes, both for the luminance and for the tilt-compensated
// luminance the maps read the height from the second time.
//
// Usage: bench_normal_recovery [--size N] [--work DIR] [--weights a,b,..]
//                              [--strength S] [--no-gmic] [--bands] [--seed K]
// --seed K adds K to each field's seed: other fields of the same kinds, to
// see that what holds on the usual ones is not a matter of their draw.
// --bands prints, instead, how each octave band of the luminance follows
// the same band of the true height (regression gain and correlation).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "finish/diffuse_relief.h"
#include "finish/material_maps.h"
#include "finish/plane_blur.h"
#include "height_fields.h"
#include "saving/png_writer.h"

namespace texcut::bench {
namespace {

constexpr double kDegrees = 180.0 / 3.14159265358979323846;

struct Normals {
  MapPlane x, y, z;
};

double MeanAngle(const Normals& truth, const MapPlane& x, const MapPlane& y, const MapPlane& z) {
  double sum = 0;
  for (std::size_t i = 0; i < truth.x.pixels(); ++i) {
    double a = x.values[i], b = y.values[i], c = z.values[i];
    const double len = std::sqrt(a * a + b * b + c * c);
    if (len > 0) { a /= len; b /= len; c /= len; } else { c = 1; }
    const double dot = a * truth.x.values[i] + b * truth.y.values[i] + c * truth.z.values[i];
    sum += std::acos(std::clamp(dot, -1.0, 1.0));
  }
  return sum / static_cast<double>(truth.x.pixels()) * kDegrees;
}

// The photo as 8-bit sRGB, as a camera would have stored it.
LinearTexture Quantised(const LinearTexture& t) { return ToLinearTexture(*ToRectifiedImage(t)); }

bool ReadPfm(const std::string& path, Normals& out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0;
  double scale = 0;
  in >> magic >> w >> h >> scale;
  in.get();
  if (magic != "PF" || w <= 0 || h <= 0) return false;
  std::vector<unsigned char> data(static_cast<std::size_t>(w) * h * 12);
  if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()))) return false;
  out.x = out.y = out.z = MapPlane(w, h);
  MapPlane* axes[3] = {&out.x, &out.y, &out.z};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        unsigned char* b = &data[((static_cast<std::size_t>(y) * w + x) * 3 + c) * 4];
        if (scale > 0) { std::swap(b[0], b[3]); std::swap(b[1], b[2]); }  // big-endian
        float v;
        std::memcpy(&v, b, 4);
        axes[c]->at(x, y) = v / 127.5f - 1.0f;  // G'MIC writes 0..255
      }
  return true;
}

// The least a weighted sum of the luminance's octave bands can reach: the
// band weights fitted to the true slopes by least squares (the truth is
// known here only), so no choice of the height weights and strength does
// better than about this.
double BandCeiling(const MapPlane& luminance, const MapPlane& height, const Normals& truth) {
  constexpr int kBands = 9;
  const std::int32_t w = luminance.width, h = luminance.height;
  std::vector<MapPlane> bands;
  MapPlane finer = luminance;
  for (int k = 0; k < kBands; ++k) {
    MapPlane coarser = BlurPlane(luminance, std::int32_t{1} << k, EdgeMode::kWrap);
    MapPlane band(w, h);
    for (std::size_t i = 0; i < band.pixels(); ++i) band.values[i] = finer.values[i] - coarser.values[i];
    bands.push_back(std::move(band));
    finer = std::move(coarser);
  }
  // Central differences with wrap-around, as the true normals are made.
  auto slope = [&](const MapPlane& p, std::int32_t x, std::int32_t y, bool along_x) {
    return along_x ? (p.at((x + 1) % w, y) - p.at((x + w - 1) % w, y)) / 2.0
                   : (p.at(x, (y + 1) % h) - p.at(x, (y + h - 1) % h)) / 2.0;
  };
  double a[kBands][kBands + 1] = {};
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      for (bool along_x : {true, false}) {
        double g[kBands];
        for (int k = 0; k < kBands; ++k) g[k] = slope(bands[k], x, y, along_x);
        const double t = slope(height, x, y, along_x);
        for (int j = 0; j < kBands; ++j) {
          for (int k = 0; k < kBands; ++k) a[j][k] += g[j] * g[k];
          a[j][kBands] += g[j] * t;
        }
      }
  // Gaussian elimination with a little ridge for bands the picture lacks.
  for (int j = 0; j < kBands; ++j) a[j][j] += 1e-9 * (1 + a[j][j]);
  for (int j = 0; j < kBands; ++j) {
    for (int r = j + 1; r < kBands; ++r) {
      const double f = a[r][j] / a[j][j];
      for (int c = j; c <= kBands; ++c) a[r][c] -= f * a[j][c];
    }
  }
  double weight[kBands];
  for (int j = kBands - 1; j >= 0; --j) {
    double v = a[j][kBands];
    for (int c = j + 1; c < kBands; ++c) v -= a[j][c] * weight[c];
    weight[j] = v / a[j][j];
  }
  MapPlane fitted(w, h), nx(w, h), ny(w, h), nz(w, h);
  for (int k = 0; k < kBands; ++k)
    for (std::size_t i = 0; i < fitted.pixels(); ++i) fitted.values[i] += static_cast<float>(weight[k]) * bands[k].values[i];
  TrueNormals(fitted, nx, ny, nz);
  return MeanAngle(truth, nx, ny, nz);
}

// The luminance the maps read the height from the second time, with the
// darkening of the first reading's tilt taken out.
MapPlane CompensatedLuminance(const LinearTexture& photo, const MaterialMapOptions& options) {
  HeightOptions height = options.height;
  height.edges = EdgeMode::kWrap;
  const MapPlane luminance = PerceptualLuminance(photo);
  return TiltCompensatedLuminance(luminance, ReliefFromLuminance(luminance, height), kTiltStrength,
                                  OpenSkyLevel(luminance), EdgeMode::kWrap);
}

struct PeerScore {
  double at_default = -1;
  double best = -1;
  std::string best_setting;
};

// G'MIC's bump2normal of the photo's grey levels (0..255) times `scale`,
// scored with each choice of axis signs.
PeerScore Gmic(const std::string& photo, const std::string& work, const Normals& truth) {
  PeerScore score;
  for (double scale : {1.0, 0.3, 0.1, 0.03, 0.01, 0.003}) {
    const std::string out = work + "/gmic.pfm";
    const std::string command = "gmic -v -1 " + photo + " to_gray mul " + std::to_string(scale) +
                                " bump2normal -o " + out + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return score;
    Normals n;
    if (!ReadPfm(out, n)) return score;
    // The picture's rows in the file run either way; both are tried below
    // by the sign of y, and both signs of x.
    for (int sx : {1, -1})
      for (int sy : {1, -1}) {
        MapPlane x = n.x, y = n.y;
        for (float& v : x.values) v *= static_cast<float>(sx);
        for (float& v : y.values) v *= static_cast<float>(sy);
        const double e = MeanAngle(truth, x, y, n.z);
        if (scale == 1.0 && sx == 1 && sy == 1) score.at_default = e;
        if (score.best < 0 || e < score.best) {
          score.best = e;
          char setting[64];
          std::snprintf(setting, sizeof setting, "scale %g, x%+d y%+d", scale, sx, sy);
          score.best_setting = setting;
        }
      }
  }
  return score;
}

}  // namespace
}  // namespace texcut::bench

int main(int argc, char** argv) {
  using namespace texcut;
  using namespace texcut::bench;
  int size = 512;
  std::string work = "/tmp/texcut-normal-recovery";
  bool gmic = true;
  bool bands = false;
  std::uint32_t seed = 0;
  MaterialMapOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--size" && i + 1 < argc) size = std::atoi(argv[++i]);
    else if (a == "--work" && i + 1 < argc) work = argv[++i];
    else if (a == "--no-gmic") gmic = false;
    else if (a == "--seed" && i + 1 < argc) seed = static_cast<std::uint32_t>(std::atoi(argv[++i]));
    else if (a == "--bands") bands = true;
    else if (a == "--strength" && i + 1 < argc) options.normal.strength = std::strtof(argv[++i], nullptr);
    else if (a == "--weights" && i + 1 < argc) {
      options.height.weights.clear();
      for (char* p = argv[++i]; *p;) {
        options.height.weights.push_back(std::strtof(p, &p));
        if (*p == ',') ++p;
      }
    } else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  std::filesystem::create_directories(work);
  options.maps.normal = true;
  options.wrap = true;
  std::printf("| field | light | flat | texcut (default) | texcut (best strength) | band weights fitted to the truth (luminance; tilt-compensated) | G'MIC default | G'MIC best (setting) |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const HeightField& field : {Bumps(size, 1 + seed), Dents(size, 4 + seed), Bricks(size, 2 + seed), Noise(size, 3 + seed)}) {
    Normals truth;
    TrueNormals(field.height, truth.x, truth.y, truth.z);
    MapPlane ones(size, size), zeros(size, size);
    std::fill(ones.values.begin(), ones.values.end(), 1.0f);
    const double flat = MeanAngle(truth, zeros, zeros, ones);
    for (int raking = 0; raking < 2; ++raking) {
      const LinearTexture photo = Quantised(raking ? RenderRaking(field) : RenderOvercast(field));
      const std::string name = work + "/" + field.name + (raking ? "_raking" : "_overcast") + ".png";
      const auto image = ToRectifiedImage(photo);
      WriteSurfacePng(image->View(), name.c_str());
      if (bands) {
        // How each octave band of the photo's luminance follows the same
        // band of the true height: the regression gain of height on it.
        const MapPlane l = PerceptualLuminance(photo);
        std::printf("%s %s gains:", field.name.c_str(), raking ? "raking" : "overcast");
        MapPlane fl = l, fh = field.height;
        for (int k = 0; k < 7; ++k) {
          const MapPlane cl = BlurPlane(l, 1 << k, EdgeMode::kWrap), ch = BlurPlane(field.height, 1 << k, EdgeMode::kWrap);
          double xy = 0, xx = 0, yy = 0;
          for (std::size_t i = 0; i < l.pixels(); ++i) {
            const double bl = fl.values[i] - cl.values[i], bh = fh.values[i] - ch.values[i];
            xy += bl * bh; xx += bl * bl; yy += bh * bh;
          }
          std::printf(" %d: %.1f (r %.2f)", k, xy / xx, xy / std::sqrt(xx * yy));
          fl = cl; fh = ch;
        }
        std::printf("\n");
        continue;
      }
      const MaterialMaps maps = ComputeMaterialMaps(photo, options);
      const double ours = MeanAngle(truth, maps.normal.x, maps.normal.y, maps.normal.z);
      double best = 1e9, best_strength = 0;
      for (float s = 0.5f; s <= 40.0f; s *= 1.25f) {
        MaterialMapOptions o = options;
        o.normal.strength = s;
        const MaterialMaps m = ComputeMaterialMaps(photo, o);
        const double e = MeanAngle(truth, m.normal.x, m.normal.y, m.normal.z);
        if (e < best) { best = e; best_strength = s; }
      }
      const double ceiling = BandCeiling(PerceptualLuminance(photo), field.height, truth);
      const double compensated_ceiling = BandCeiling(CompensatedLuminance(photo, options), field.height, truth);
      PeerScore peer;
      if (gmic) peer = Gmic(name, work, truth);
      std::printf("| %s | %s | %.1f | %.2f (%.2f x flat) | %.1f (strength %.1f) | %.1f; %.1f | %.1f | %.1f (%s) |\n",
                  field.name.c_str(), raking ? "raking" : "overcast", flat, ours, ours / flat, best,
                  best_strength, ceiling, compensated_ceiling, peer.at_default, peer.best, peer.best_setting.c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}
