// Scores of one output against the truth: PSNR over RGB, SSIM on luma, and
// the local displacement between the two measured block by block.
#include <algorithm>
#include <cmath>
#include <cstdio>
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

struct Displacement {
  double mean = 0, max = 0;
  int blocks = 0;
};

Displacement Measure(const cv::Mat& tr_sharp, const cv::Mat& out_sharp, int border) {
  // Both sides softened alike first: near their Nyquist frequency neither
  // interpolation nor gradients are faithful, and a common blur moves nothing.
  cv::Mat tr, out;
  cv::GaussianBlur(tr_sharp, tr, cv::Size(0, 0), 1.0);
  cv::GaussianBlur(out_sharp, out, cv::Size(0, 0), 1.0);
  const int n = tr.cols;
  const int block = n <= 256 ? 32 : 64;
  cv::Mat gx, gy, ox, oy;
  cv::Sobel(tr, gx, CV_32F, 1, 0, 3, 1.0 / 8);
  cv::Sobel(tr, gy, CV_32F, 0, 1, 3, 1.0 / 8);
  cv::Sobel(out, ox, CV_32F, 1, 0, 3, 1.0 / 8);
  cv::Sobel(out, oy, CV_32F, 0, 1, 3, 1.0 / 8);
  const cv::Rect inside(border, border, n - 2 * border, n - 2 * border);
  cv::Mat win, big;
  cv::createHanningWindow(win, cv::Size(block, block), CV_32F);

  // From a starting shift: phase correlation of the block against the output
  // block moved by it, then Gauss-Newton; the result and how well it matches.
  auto from = [&](const cv::Rect& r, cv::Point2d start, double* ncc) {
    const int sx = std::clamp(r.x + int(std::lround(start.x)), 0, n - block);
    const int sy = std::clamp(r.y + int(std::lround(start.y)), 0, n - block);
    // Copies: phaseCorrelate applies the window in place when the size needs
    // no padding.
    const cv::Point2d fine = cv::phaseCorrelate(tr(r).clone(), out(cv::Rect(sx, sy, block, block)).clone(), win);
    cv::Point2d d(sx - r.x + fine.x, sy - r.y + fine.y);
    cv::Point2d refined = d;
    if (Refine(tr, out, ox, oy, r, &refined) && std::hypot(refined.x - d.x, refined.y - d.y) <= 1.5) d = refined;
    *ncc = Ncc(tr, out, r, d);
    return d;
  };

  Displacement dsp;
  const int cols = (n - 2 * border) / block;
  std::vector<cv::Point2d> above(cols), here(cols);
  std::vector<char> have_above(cols, 0), have_here(cols, 0);
  for (int by = border; by + block <= n - border; by += block) {
    for (int col = 0, bx = border; col < cols; ++col, bx += block) {
      have_here[col] = 0;
      const cv::Rect r(bx, by, block, block);
      if (Cornerness(gx, gy, r) < 4.0) continue;
      // Starting points: a window four blocks wide around the block (shifts
      // up to about two blocks), the neighbours' answers, and no shift; the
      // answer that matches best wins. Wide windows alone go astray where a
      // mapping is badly distorted.
      const cv::Rect wide = cv::Rect(bx - 3 * block / 2, by - 3 * block / 2, 4 * block, 4 * block) & inside;
      cv::createHanningWindow(big, wide.size(), CV_32F);
      std::vector<cv::Point2d> starts = {cv::phaseCorrelate(tr(wide).clone(), out(wide).clone(), big), {0, 0}};
      if (col > 0 && have_here[col - 1]) starts.push_back(here[col - 1]);
      if (have_above[col]) starts.push_back(above[col]);
      double best = -2;
      cv::Point2d d;
      for (const cv::Point2d& s : starts) {
        double ncc;
        const cv::Point2d c = from(r, s, &ncc);
        if (ncc > best) best = ncc, d = c;
      }
      here[col] = d;
      have_here[col] = 1;
      const double len = std::hypot(d.x, d.y);
      dsp.mean += len;
      dsp.max = std::max(dsp.max, len);
      ++dsp.blocks;
    }
    above.swap(here);
    have_above.swap(have_here);
  }
  if (dsp.blocks) dsp.mean /= dsp.blocks;
  return dsp;
}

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
    std::printf("%s %.3f %.5f %.4f %.4f %d\n", argv[i], Psnr(truth(inner), out(inner)),
                Ssim(ty(inner), oy(inner)), d.mean, d.max, d.blocks);
  }
  return 0;
}

}  // namespace

int MetricsMain(const std::string& cmd, int argc, char** argv) {
  if (cmd == "metrics") return Metrics(argc, argv);
  return -1;
}

}  // namespace fid
