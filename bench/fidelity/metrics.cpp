// Scores of one output against the truth: PSNR over RGB, SSIM on luma, and
// the local displacement between the two measured block by block.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "fid.h"

namespace fid {
namespace {

cv::Mat Luma(const cv::Mat& bgr) {
  cv::Mat y;
  cv::transform(bgr, y, cv::Matx13f(0.114f, 0.587f, 0.299f));
  return y;
}

double Psnr(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat d = a - b;
  const double mse = d.dot(d) / double(d.total() * d.channels());
  return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Wang et al.'s SSIM: 11 x 11 Gaussian window, sigma 1.5, K1 0.01, K2 0.03,
// averaged over the positions whose window lies wholly inside.
double Ssim(const cv::Mat& x, const cv::Mat& y) {
  const double c1 = std::pow(0.01 * 255, 2), c2 = std::pow(0.03 * 255, 2);
  auto blur = [](const cv::Mat& m) {
    cv::Mat r;
    cv::GaussianBlur(m, r, cv::Size(11, 11), 1.5, 1.5, cv::BORDER_REFLECT);
    return r;
  };
  const cv::Mat mx = blur(x), my = blur(y);
  const cv::Mat sxx = blur(x.mul(x)) - mx.mul(mx);
  const cv::Mat syy = blur(y.mul(y)) - my.mul(my);
  const cv::Mat sxy = blur(x.mul(y)) - mx.mul(my);
  cv::Mat num = (2 * mx.mul(my) + c1).mul(2 * sxy + c2);
  cv::Mat den = (mx.mul(mx) + my.mul(my) + c1).mul(sxx + syy + c2);
  cv::Mat map = num / den;
  const cv::Rect inner(5, 5, x.cols - 10, x.rows - 10);
  return cv::mean(map(inner))[0];
}

inline float At(const cv::Mat& m, double x, double y) {
  const int x0 = std::clamp(int(std::floor(x)), 0, m.cols - 2);
  const int y0 = std::clamp(int(std::floor(y)), 0, m.rows - 2);
  const float fx = float(std::clamp(x - x0, 0.0, 1.0)), fy = float(std::clamp(y - y0, 0.0, 1.0));
  const float* r0 = m.ptr<float>(y0);
  const float* r1 = m.ptr<float>(y0 + 1);
  const float a = r0[x0] + fx * (r0[x0 + 1] - r0[x0]);
  const float b = r1[x0] + fx * (r1[x0 + 1] - r1[x0]);
  return a + fy * (b - a);
}

// Smallest eigenvalue of the block's mean structure tensor: blocks whose
// detail runs one way only cannot pin down a shift along it.
double Cornerness(const cv::Mat& gx, const cv::Mat& gy, const cv::Rect& r) {
  const double xx = gx(r).dot(gx(r)), yy = gy(r).dot(gy(r)), xy = gx(r).dot(gy(r));
  const double n = double(r.area());
  const double m = (xx + yy) / 2, d = std::sqrt(std::pow((xx - yy) / 2, 2) + xy * xy);
  return (m - d) / n;
}

// Gauss-Newton on out(x + d) = gain * truth(x) + offset over the block,
// from the phase-correlation estimate; false when it does not settle.
bool Refine(const cv::Mat& tr, const cv::Mat& out, const cv::Mat& ox, const cv::Mat& oy, const cv::Rect& r,
            cv::Point2d* d) {
  double p[4] = {d->x, d->y, 1.0, 0.0};
  for (int it = 0; it < 40; ++it) {
    cv::Matx44d a = cv::Matx44d::zeros();
    cv::Vec4d b(0, 0, 0, 0);
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) {
        const double t = tr.at<float>(y, x);
        const double res = At(out, x + p[0], y + p[1]) - p[2] * t - p[3];
        const cv::Vec4d j(At(ox, x + p[0], y + p[1]), At(oy, x + p[0], y + p[1]), -t, -1.0);
        a += j * j.t();
        b += j * res;
      }
    cv::Vec4d step;
    if (!cv::solve(a, -b, step, cv::DECOMP_CHOLESKY)) return false;
    for (int i = 0; i < 4; ++i) p[i] += step[i];
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return false;
    if (std::hypot(step[0], step[1]) < 1e-4) {
      *d = {p[0], p[1]};
      return true;
    }
  }
  return false;
}

// Normalised cross-correlation of the truth block with the output read at
// the block moved by d.
double Ncc(const cv::Mat& tr, const cv::Mat& out, const cv::Rect& r, cv::Point2d d) {
  double st = 0, so = 0, stt = 0, soo = 0, sto = 0;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) {
      const double t = tr.at<float>(y, x), o = At(out, x + d.x, y + d.y);
      st += t, so += o, stt += t * t, soo += o * o, sto += t * o;
    }
  const double n = double(r.area());
  const double vt = stt - st * st / n, vo = soo - so * so / n;
  return vt > 0 && vo > 0 ? (sto - st * so / n) / std::sqrt(vt * vo) : -1.0;
}

// Per-block displacements over one level of the image pyramid; blocks too
// plain to measure have none.
struct Field {
  int border = 0, block = 0, cols = 0, rows = 0;
  std::vector<cv::Point2d> d;
  std::vector<double> ncc;
  std::vector<char> have;

  // The answer of the measured block nearest to point (x, y).
  bool Nearest(double x, double y, cv::Point2d* out) const {
    double best = 1e300;
    for (int i = 0; i < cols * rows; ++i) {
      if (!have[i]) continue;
      const double cx = border + (i % cols + 0.5) * block, cy = border + (i / cols + 0.5) * block;
      const double dist = std::hypot(cx - x, cy - y);
      if (dist < best) best = dist, *out = d[i];
    }
    return best < 1e300;
  }
};

// One level: each textured block of the truth found in the output. `coarser`
// is the level above at half the size, when there is one; `coarser_only`
// when this level only guides a finer one.
Field MatchLevel(const cv::Mat& tr_sharp, const cv::Mat& out_sharp, int border, int block, const Field* coarser,
                 bool coarser_only) {
  // Both sides softened alike first: near their Nyquist frequency neither
  // interpolation nor gradients are faithful, and a common blur moves nothing.
  cv::Mat tr, out;
  cv::GaussianBlur(tr_sharp, tr, cv::Size(0, 0), 1.0);
  cv::GaussianBlur(out_sharp, out, cv::Size(0, 0), 1.0);
  const int n = tr.cols;
  cv::Mat gx, gy, ox, oy;
  cv::Sobel(tr, gx, CV_32F, 1, 0, 3, 1.0 / 8);
  cv::Sobel(tr, gy, CV_32F, 0, 1, 3, 1.0 / 8);
  cv::Sobel(out, ox, CV_32F, 1, 0, 3, 1.0 / 8);
  cv::Sobel(out, oy, CV_32F, 0, 1, 3, 1.0 / 8);
  const cv::Rect inside(border, border, n - 2 * border, n - 2 * border);
  cv::Mat win, big;
  cv::createHanningWindow(win, cv::Size(block, block), CV_32F);

  // From a starting shift: phase correlation of the block against the output
  // block moved by it; the result and how well it matches.
  auto from = [&](const cv::Rect& r, cv::Point2d start, double* ncc) {
    const int sx = std::clamp(r.x + int(std::lround(start.x)), 0, n - block);
    const int sy = std::clamp(r.y + int(std::lround(start.y)), 0, n - block);
    // Copies: phaseCorrelate applies the window in place when the size needs
    // no padding.
    const cv::Point2d fine = cv::phaseCorrelate(tr(r).clone(), out(cv::Rect(sx, sy, block, block)).clone(), win);
    const cv::Point2d d(sx - r.x + fine.x, sy - r.y + fine.y);
    *ncc = Ncc(tr, out, r, d);
    return d;
  };

  Field f;
  f.border = border;
  f.block = block;
  f.cols = f.rows = (n - 2 * border) / block;
  f.d.assign(f.cols * f.rows, {0, 0});
  f.have.assign(f.cols * f.rows, 0);
  f.ncc.assign(f.cols * f.rows, -1.0);
  for (int row = 0; row < f.rows; ++row)
    for (int col = 0; col < f.cols; ++col) {
      const int bx = border + col * block, by = border + row * block;
      const cv::Rect r(bx, by, block, block);
      if (Cornerness(gx, gy, r) < 4.0) continue;
      // Starting points: the coarser level's answer, a window four blocks
      // wide around the block, the neighbours' answers, and no shift; the
      // answer that matches best wins. Any one alone goes astray where a
      // mapping is badly distorted.
      const cv::Rect wide = cv::Rect(bx - 3 * block / 2, by - 3 * block / 2, 4 * block, 4 * block) & inside;
      cv::createHanningWindow(big, wide.size(), CV_32F);
      std::vector<cv::Point2d> starts = {cv::phaseCorrelate(tr(wide).clone(), out(wide).clone(), big), {0, 0}};
      cv::Point2d prior;
      if (coarser && coarser->Nearest((bx + block / 2.0) / 2, (by + block / 2.0) / 2, &prior))
        starts.push_back(2 * prior);
      const int i = row * f.cols + col;
      if (col > 0 && f.have[i - 1]) starts.push_back(f.d[i - 1]);
      if (row > 0 && f.have[i - f.cols]) starts.push_back(f.d[i - f.cols]);
      double best = -2;
      for (const cv::Point2d& s : starts) {
        double ncc;
        const cv::Point2d c = from(r, s, &ncc);
        if (ncc > best) best = ncc, f.d[i] = c;
      }
      // Sub-pixel precision matters only on the finest level.
      cv::Point2d refined = f.d[i];
      if (!coarser_only && Refine(tr, out, ox, oy, r, &refined) &&
          std::hypot(refined.x - f.d[i].x, refined.y - f.d[i].y) <= 1.5) {
        f.d[i] = refined;
        best = Ncc(tr, out, r, refined);
      }
      f.ncc[i] = best;
      f.have[i] = 1;
    }
  return f;
}

struct Displacement {
  double mean = 0, max = 0;
  int found = 0, blocks = 0;  // blocks matched, blocks textured enough to try
};

// Below this correlation the block's content is not in the output near where
// it was looked for (a wrong mapping, or detail lost to aliasing): the block
// is counted as lost rather than given a shift.
constexpr double kFound = 0.5;

// Coarse to fine: halved copies while at least three blocks fit across, so
// the top level sees shifts of tens of blocks at full size.
Field MatchPyramid(const cv::Mat& tr, const cv::Mat& out, int border, int block, bool top = true) {
  std::unique_ptr<Field> coarser;
  const int half_border = std::max(2, (border + 1) / 2);
  if (tr.cols / 2 - 2 * half_border >= 3 * block) {
    cv::Mat tr2, out2;
    cv::resize(tr, tr2, cv::Size(tr.cols / 2, tr.rows / 2), 0, 0, cv::INTER_AREA);
    cv::resize(out, out2, cv::Size(out.cols / 2, out.rows / 2), 0, 0, cv::INTER_AREA);
    coarser = std::make_unique<Field>(MatchPyramid(tr2, out2, half_border, block, false));
  }
  return MatchLevel(tr, out, border, block, coarser.get(), !top);
}

Displacement Measure(const cv::Mat& tr, const cv::Mat& out, int border) {
  const Field f = MatchPyramid(tr, out, border, tr.cols <= 256 ? 32 : 64);
  Displacement dsp;
  for (size_t i = 0; i < f.d.size(); ++i) {
    if (!f.have[i]) continue;
    ++dsp.blocks;
    if (f.ncc[i] < kFound) continue;
    ++dsp.found;
    const double len = std::hypot(f.d[i].x, f.d[i].y);
    dsp.mean += len;
    dsp.max = std::max(dsp.max, len);
  }
  if (dsp.found) dsp.mean /= dsp.found;
  return dsp;
}

}  // namespace

int Metrics(int argc, char** argv) {
  if (argc < 2) Fail("usage: fid metrics TRUTH16.png OUT...");
  cv::setNumThreads(1);
  const cv::Mat truth = ReadFloat(argv[0]);
  const int n = truth.cols;
  // A thin frame is left out: there every filter reaches past the surface.
  const int border = std::max(4, n / 64);
  const cv::Rect inner(border, border, n - 2 * border, n - 2 * border);
  const cv::Mat ty = Luma(truth);
  for (int i = 1; i < argc; ++i) {
    const cv::Mat out = ReadFloat(argv[i]);
    if (out.size() != truth.size()) Fail(std::string("size differs from the truth: ") + argv[i]);
    const cv::Mat oy = Luma(out);
    const Displacement d = Measure(ty, oy, border);
    std::printf("%s %.3f %.5f %.4f %.4f %d %d\n", argv[i], Psnr(truth(inner), out(inner)),
                Ssim(ty(inner), oy(inner)), d.mean, d.max, d.found, d.blocks);
  }
  return 0;
}

}  // namespace fid
