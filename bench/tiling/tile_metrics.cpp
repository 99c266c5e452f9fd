// How well a tile made from a texture tiles, and how much of the texture it
// kept: tile_metrics IN.ppm TILE.ppm prints one line of key=value.
//
// seam_x, seam_y   the step across the wrap against the steps between the
//                  neighbouring pixel pairs beside it (1 is ideal)
// detail           the largest relative change of the RMS of the three finest
//                  Laplacian pyramid levels, tile against input (both with
//                  the wrap in the middle; the input less its edges' step)
// band             the least fine-detail RMS of a 8-pixel band near either
//                  seam against the median band (below 0.8: a blurred band)
// dup              correlation of the tile's detail with itself moved by half
//                  its size both ways (a half-shift blend makes it high)
// rep              the highest peak of the detail's circular autocorrelation
//                  away from the origin (patch copies and repeats raise it)
// cont             correlation of the two lines that meet at the wrap, against
//                  the median of neighbouring line pairs elsewhere (1 ideal;
//                  the worse of the two axes)
// ssim             SSIM of the tile against the input, outside a band of an
//                  eighth of the side around the seams, at the whole-pixel
//                  shift that fits best
// The same for the input itself (in_*), where that is meaningful.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include <fftw3.h>

#include "bench/tiling/ppm.h"

namespace {

struct Gray {
  int w = 0;
  int h = 0;
  std::vector<double> v;
  double& at(int x, int y) { return v[static_cast<std::size_t>(y) * w + x]; }
  double at(int x, int y) const { return v[static_cast<std::size_t>(y) * w + x]; }
  double wrap(int x, int y) const { return at(((x % w) + w) % w, ((y % h) + h) % h); }
};

Gray Luma(const texcut::bench::Rgb8& image) {
  Gray g{image.width, image.height, std::vector<double>(static_cast<std::size_t>(image.width) * image.height)};
  for (std::size_t i = 0; i < g.v.size(); ++i)
    g.v[i] = (0.2126 * image.bytes[i * 3] + 0.7152 * image.bytes[i * 3 + 1] + 0.0722 * image.bytes[i * 3 + 2]) / 255.0;
  return g;
}

Gray Rolled(const Gray& g, int dx, int dy) {
  Gray out = g;
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) out.at(x, y) = g.wrap(x - dx, y - dy);
  return out;
}

// Gaussian blur with wrap-around (the tile repeats; the input is treated the
// same way so that both are measured alike).
Gray Blur(const Gray& g, double sigma) {
  const int r = static_cast<int>(std::ceil(3 * sigma));
  std::vector<double> k(2 * r + 1);
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += k[i + r] = std::exp(-0.5 * i * i / (sigma * sigma));
  for (double& x : k) x /= sum;
  Gray t = g;
  Gray out = g;
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      double s = 0;
      for (int i = -r; i <= r; ++i) s += k[i + r] * g.wrap(x + i, y);
      t.at(x, y) = s;
    }
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      double s = 0;
      for (int i = -r; i <= r; ++i) s += k[i + r] * t.wrap(x, y + i);
      out.at(x, y) = s;
    }
  return out;
}

Gray Minus(const Gray& a, const Gray& b) {
  Gray out = a;
  for (std::size_t i = 0; i < out.v.size(); ++i) out.v[i] -= b.v[i];
  return out;
}

// Band-pass levels: g - blur(1), blur(1) - blur(2), blur(2) - blur(4).
std::vector<Gray> Levels(const Gray& g) {
  std::vector<Gray> levels;
  Gray previous = g;
  for (double sigma : {1.0, 2.0, 4.0}) {
    Gray next = Blur(g, sigma);
    levels.push_back(Minus(previous, next));
    previous = next;
  }
  return levels;
}

// RMS over the whole of `g` but a cross `skip` pixels either side of its
// middle lines (where an input rolled by half has its own edges' step).
double Rms(const Gray& g, int skip) {
  double sum = 0;
  long n = 0;
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      if (std::abs(x - g.w / 2) < skip || std::abs(y - g.h / 2) < skip) continue;
      sum += g.at(x, y) * g.at(x, y), ++n;
    }
  return std::sqrt(sum / std::max(1L, n));
}

double StepAcross(const Gray& g, int x) {  // mean |g(x+1) - g(x)| over rows, wrapping
  double s = 0;
  for (int y = 0; y < g.h; ++y) s += std::abs(g.wrap(x + 1, y) - g.at(x, y));
  return s / g.h;
}

double SeamRatio(const Gray& g) {
  double beside = 0;
  for (int d = 1; d <= 4; ++d) beside += StepAcross(g, d - 1) + StepAcross(g, g.w - 1 - d);
  return StepAcross(g, g.w - 1) / (beside / 8);
}

Gray Transposed(const Gray& g) {
  Gray t{g.h, g.w, std::vector<double>(g.v.size())};
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) t.at(y, x) = g.at(x, y);
  return t;
}

// The least 8-column band RMS of fine detail within an eighth of the width
// of the middle (where the wrap lies once rolled by half), against the
// median band.
double BandScore(const Gray& fine) {
  std::vector<double> col(fine.w);
  for (int x = 0; x < fine.w; ++x) {
    double s = 0;
    for (int y = 0; y < fine.h; ++y) s += fine.at(x, y) * fine.at(x, y);
    col[x] = s / fine.h;
  }
  std::vector<double> band(fine.w);
  for (int x = 0; x < fine.w; ++x) {
    double s = 0;
    for (int i = -4; i < 4; ++i) s += col[((x + i) % fine.w + fine.w) % fine.w];
    band[x] = std::sqrt(s / 8);
  }
  std::vector<double> sorted = band;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double median = sorted[sorted.size() / 2];
  double least = 1e9;
  for (int x = fine.w / 2 - fine.w / 8; x <= fine.w / 2 + fine.w / 8; ++x) least = std::min(least, band[x]);
  return least / median;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
  ma /= a.size();
  mb /= b.size();
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(std::max(1e-30, aa * bb));
}

std::vector<double> Column(const Gray& g, int x) {
  std::vector<double> c(g.h);
  for (int y = 0; y < g.h; ++y) c[y] = g.at(x, y);
  return c;
}

double Continuity(const Gray& detail) {
  std::vector<double> pairs;
  for (int x = 0; x + 1 < detail.w; ++x) pairs.push_back(Correlation(Column(detail, x), Column(detail, x + 1)));
  std::nth_element(pairs.begin(), pairs.begin() + pairs.size() / 2, pairs.end());
  return Correlation(Column(detail, detail.w - 1), Column(detail, 0)) / pairs[pairs.size() / 2];
}

// Circular autocorrelation (normalised) of `g`, by FFT.
std::vector<double> Autocorrelation(const Gray& g) {
  const int w = g.w, h = g.h;
  std::vector<double> in(g.v);
  double mean = 0;
  for (double x : in) mean += x;
  mean /= in.size();
  for (double& x : in) x -= mean;
  std::vector<std::complex<double>> spec(static_cast<std::size_t>(h) * (w / 2 + 1));
  fftw_plan f = fftw_plan_dft_r2c_2d(h, w, in.data(), reinterpret_cast<fftw_complex*>(spec.data()), FFTW_ESTIMATE);
  fftw_execute(f);
  fftw_destroy_plan(f);
  for (auto& c : spec) c = std::norm(c);
  std::vector<double> out(in.size());
  fftw_plan b = fftw_plan_dft_c2r_2d(h, w, reinterpret_cast<fftw_complex*>(spec.data()), out.data(), FFTW_ESTIMATE);
  fftw_execute(b);
  fftw_destroy_plan(b);
  const double zero = out[0];
  for (double& x : out) x /= zero;
  return out;
}

double RepetitionPeak(const Gray& detail) {
  const std::vector<double> r = Autocorrelation(detail);
  double peak = 0;
  for (int y = 0; y < detail.h; ++y)
    for (int x = 0; x < detail.w; ++x) {
      const int dx = std::min(x, detail.w - x), dy = std::min(y, detail.h - y);
      if (dx * dx + dy * dy < 16 * 16) continue;
      peak = std::max(peak, r[static_cast<std::size_t>(y) * detail.w + x]);
    }
  return peak;
}

double HalfShift(const Gray& detail) {
  return Correlation(detail.v, Rolled(detail, detail.w / 2, detail.h / 2).v);
}

// The whole-pixel shift of `tile` against `input` (same size) by phase
// correlation.
void BestShift(const Gray& input, const Gray& tile, int& sx, int& sy) {
  const int w = tile.w, h = tile.h;
  std::vector<std::complex<double>> a(static_cast<std::size_t>(h) * (w / 2 + 1)), b(a.size());
  std::vector<double> ia(input.v), ib(tile.v);
  fftw_plan pa = fftw_plan_dft_r2c_2d(h, w, ia.data(), reinterpret_cast<fftw_complex*>(a.data()), FFTW_ESTIMATE);
  fftw_plan pb = fftw_plan_dft_r2c_2d(h, w, ib.data(), reinterpret_cast<fftw_complex*>(b.data()), FFTW_ESTIMATE);
  fftw_execute(pa);
  fftw_execute(pb);
  fftw_destroy_plan(pa);
  fftw_destroy_plan(pb);
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::complex<double> c = b[i] * std::conj(a[i]);
    a[i] = std::abs(c) > 1e-12 ? c / std::abs(c) : 0.0;
  }
  std::vector<double> r(static_cast<std::size_t>(w) * h);
  fftw_plan pr = fftw_plan_dft_c2r_2d(h, w, reinterpret_cast<fftw_complex*>(a.data()), r.data(), FFTW_ESTIMATE);
  fftw_execute(pr);
  fftw_destroy_plan(pr);
  const std::size_t best = std::max_element(r.begin(), r.end()) - r.begin();
  sx = static_cast<int>(best % w);
  sy = static_cast<int>(best / w);
}

double SsimAway(const Gray& input, const Gray& tile) {
  int sx = 0, sy = 0;
  BestShift(input, tile, sx, sy);
  // tile(x, y) ~ input(x - sx, y - sy)
  Gray moved = Rolled(input, sx, sy);
  const Gray mx = Blur(moved, 1.5), my = Blur(tile, 1.5);
  Gray xx = moved, yy = tile, xy = tile;
  for (std::size_t i = 0; i < xx.v.size(); ++i) {
    xx.v[i] = moved.v[i] * moved.v[i];
    yy.v[i] = tile.v[i] * tile.v[i];
    xy.v[i] = moved.v[i] * tile.v[i];
  }
  const Gray sxx = Blur(xx, 1.5), syy = Blur(yy, 1.5), sxy = Blur(xy, 1.5);
  const double c1 = 1e-4, c2 = 9e-4;
  const int bx = tile.w / 8, by = tile.h / 8;
  double sum = 0;
  long n = 0;
  for (int y = 0; y < tile.h; ++y)
    for (int x = 0; x < tile.w; ++x) {
      // Away from the tile's seams and from where the input's own edges
      // were moved to.
      auto away = [](int p, int n, int b) { return p >= b && p < n - b; };
      if (!away(x, tile.w, bx) || !away(y, tile.h, by)) continue;
      if (!away(((x - sx) % tile.w + tile.w) % tile.w, tile.w, bx)) continue;
      if (!away(((y - sy) % tile.h + tile.h) % tile.h, tile.h, by)) continue;
      const double ux = mx.at(x, y), uy = my.at(x, y);
      const double vx = sxx.at(x, y) - ux * ux, vy = syy.at(x, y) - uy * uy, cxy = sxy.at(x, y) - ux * uy;
      sum += ((2 * ux * uy + c1) * (2 * cxy + c2)) / ((ux * ux + uy * uy + c1) * (vx + vy + c2));
      ++n;
    }
  return n ? sum / n : std::nan("");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tile_metrics IN.ppm TILE.ppm\n");
    return 2;
  }
  const auto in8 = texcut::bench::ReadPpm(argv[1]);
  const auto tile8 = texcut::bench::ReadPpm(argv[2]);
  if (!in8 || !tile8) {
    std::fprintf(stderr, "cannot read the images\n");
    return 1;
  }
  const Gray input = Luma(*in8);
  const Gray tile = Luma(*tile8);
  const bool same_size = input.w == tile.w && input.h == tile.h;
  // The tile's seams moved to the middle, where the measures see them.
  const Gray centred = Rolled(tile, tile.w / 2, tile.h / 2);
  const Gray in_centred = Rolled(input, input.w / 2, input.h / 2);
  const std::vector<Gray> in_levels = Levels(in_centred);
  const std::vector<Gray> tile_levels = Levels(centred);
  double detail = 0;
  for (std::size_t l = 0; l < in_levels.size(); ++l) {
    // The input without the step its edges make; the tile whole, seams
    // and all.
    const double a = Rms(in_levels[l], 12), b = Rms(tile_levels[l], 0);
    detail = std::max(detail, std::abs(b / a - 1));
  }
  const double band = std::min(BandScore(tile_levels[0]), BandScore(Transposed(tile_levels[0])));
  const Gray& in_fine = in_levels[0];
  const double in_band = std::min(BandScore(in_fine), BandScore(Transposed(in_fine)));
  const Gray tile_detail = Minus(tile, Blur(tile, 4));
  const Gray in_detail = Minus(input, Blur(input, 4));
  const double cont = std::min(Continuity(tile_detail), Continuity(Transposed(tile_detail)));
  const double in_cont = std::min(Continuity(in_detail), Continuity(Transposed(in_detail)));
  std::printf("seam_x=%.2f seam_y=%.2f in_seam_x=%.2f in_seam_y=%.2f detail=%.3f band=%.2f in_band=%.2f "
              "dup=%.3f in_dup=%.3f rep=%.3f in_rep=%.3f cont=%.2f in_cont=%.2f ssim=%s\n",
              SeamRatio(tile), SeamRatio(Transposed(tile)), SeamRatio(input), SeamRatio(Transposed(input)), detail,
              band, in_band, HalfShift(tile_detail), HalfShift(in_detail), RepetitionPeak(tile_detail),
              RepetitionPeak(in_detail), cont, in_cont,
              same_size ? std::to_string(SsimAway(input, tile)).substr(0, 5).c_str() : "n/a");
  return 0;
}
