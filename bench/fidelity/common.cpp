/*
 * Builds and combines the 3x3 matrices that carry output pixels onto a picture, and moves corner
 * points and pictures between disk and memory, pixels being floats on one 0..255 BGR scale.
 * RectToQuad turns four corners into a matrix, and MaxFootprint tells from such a matrix how
 * densely the picture has to be sampled. Errors detected here go through Fail, which ends the
 * process, so callers get no error value to check.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "fid.h"

namespace fid {

void Fail(const std::string& why) {
  std::fprintf(stderr, "fid: %s\n", why.c_str());
  std::exit(1);
}

// The product applies `o` first and this mapping second, so `unit * shrink` in RectToQuad scales
// the rectangle down before bending it onto the quad.
Homography Homography::operator*(const Homography& o) const {
  Homography r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += h[i * 3 + k] * o.h[k * 3 + j];
      r.h[i * 3 + j] = s;
    }
  return r;
}

Homography Homography::Inverse() const {
  const auto& m = h;
  // Cofactors of the first row: they give the determinant and serve again as the first column of
  // the adjugate below.
  const double c0 = m[4] * m[8] - m[5] * m[7];
  const double c1 = m[5] * m[6] - m[3] * m[8];
  const double c2 = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * c0 + m[1] * c1 + m[2] * c2;
  if (std::fabs(det) < 1e-300) Fail("singular homography");
  Homography r;
  r.h = {c0, m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
         c1, m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
         c2, m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
  for (double& v : r.h) v /= det;
  return r;
}

Homography Homography::RectToQuad(double w, double hgt, const std::array<Pt, 4>& q) {
  // Unit square onto the quad in closed form, then the rectangle onto the square.
  const double sx = q[0].x - q[1].x + q[2].x - q[3].x;
  const double sy = q[0].y - q[1].y + q[2].y - q[3].y;
  double g = 0, k = 0;
  // Both sums are zero just when the quad is a parallelogram; g and k then stay 0 and the mapping
  // is affine. Otherwise (1,1) has to land on q[2], which gives two linear equations solved by
  // Cramer's rule. Corners (0,0) (2,0) (1,1) (0,1) give sx = -1, sy = 0, den = -1, so g = 0 and k
  // = 1.
  if (sx != 0 || sy != 0) {
    const double dx1 = q[1].x - q[2].x, dx2 = q[3].x - q[2].x;
    const double dy1 = q[1].y - q[2].y, dy2 = q[3].y - q[2].y;
    const double den = dx1 * dy2 - dx2 * dy1;
    if (std::fabs(den) < 1e-300) Fail("degenerate quad");
    g = (sx * dy2 - dx2 * sy) / den;
    k = (dx1 * sy - sx * dy1) / den;
  }
  Homography unit;
  unit.h = {q[1].x - q[0].x + g * q[1].x, q[3].x - q[0].x + k * q[3].x, q[0].x,
            q[1].y - q[0].y + g * q[1].y, q[3].y - q[0].y + k * q[3].y, q[0].y,
            g, k, 1};
  Homography shrink;
  shrink.h = {1 / w, 0, 0, 0, 1 / hgt, 0, 0, 0, 1};
  return unit * shrink;
}

double MaxFootprint(const Homography& m, int n) {
  double best = 0;
  const int steps = 32;
  for (int i = 0; i <= steps; ++i)
    for (int j = 0; j <= steps; ++j) {
      // Centres stay half a pixel inside, so the sampled pixel doesn't cross the output's edge: n
      // = 64 gives 0.5, 2, 4 ... 62, 63.5.
      const double u = std::clamp(n * double(i) / steps, 0.5, n - 0.5);
      const double v = std::clamp(n * double(j) / steps, 0.5, n - 0.5);
      const Pt c[4] = {m.Map(u - 0.5, v - 0.5), m.Map(u + 0.5, v - 0.5), m.Map(u + 0.5, v + 0.5),
                       m.Map(u - 0.5, v + 0.5)};
      for (int e = 0; e < 4; ++e)
        best = std::max(best, std::hypot(c[(e + 1) % 4].x - c[e].x, c[(e + 1) % 4].y - c[e].y));
    }
  return best;
}

std::array<Pt, 4> ReadCorners(const std::string& path) {
  std::ifstream in(path);
  std::array<Pt, 4> q;
  for (auto& p : q)
    if (!(in >> p.x >> p.y)) Fail("cannot read corners from " + path);
  return q;
}

void WriteCorners(const std::string& path, const std::array<Pt, 4>& q) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) Fail("cannot write " + path);
  // 17 significant digits bring a double back unchanged in ReadCorners.
  for (const auto& p : q) std::fprintf(f, "%.17g %.17g\n", p.x, p.y);
  std::fclose(f);
}

cv::Mat ReadFloat(const std::string& path) {
  cv::Mat raw = cv::imread(path, cv::IMREAD_UNCHANGED | cv::IMREAD_ANYDEPTH);
  if (raw.empty()) Fail("cannot read " + path);
  if (raw.channels() == 1) cv::cvtColor(raw, raw, cv::COLOR_GRAY2BGR);
  if (raw.channels() == 4) cv::cvtColor(raw, raw, cv::COLOR_BGRA2BGR);
  cv::Mat out;
  // 65535 / 257 = 255, so 16-bit files land on the same scale as 8-bit ones.
  raw.convertTo(out, CV_32FC3, raw.depth() == CV_16U ? 1.0 / 257.0 : 1.0);
  return out;
}

void Write8(const std::string& path, const cv::Mat& img, const std::vector<int>& params) {
  cv::Mat out;
  img.convertTo(out, CV_8UC3);  // rounds and saturates
  if (!cv::imwrite(path, out, params)) Fail("cannot write " + path);
}

void Write16(const std::string& path, const cv::Mat& img) {
  cv::Mat out;
  // 100.25 is stored as 25764 and comes back from ReadFloat as about 100.249.
  img.convertTo(out, CV_16UC3, 257.0);
  if (!cv::imwrite(path, out)) Fail("cannot write " + path);
}

}  // namespace fid
