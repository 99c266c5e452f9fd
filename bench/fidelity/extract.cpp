// Extraction side: the reference inverse (the truth's filter run through the
// exact homography into the photo) and the OpenCV peers, all from one load
// of the photo.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "fid.h"
#include "kernel.h"

namespace fid {
namespace {

// Keys cubic (a = -0.5), the usual bicubic.
inline void CubicWeights(float t, float w[4]) {
  const float t2 = t * t, t3 = t2 * t;
  w[0] = -0.5f * t3 + t2 - 0.5f * t;
  w[1] = 1.5f * t3 - 2.5f * t2 + 1.0f;
  w[2] = -1.5f * t3 + 2.0f * t2 + 0.5f * t;
  w[3] = 0.5f * t3 - 0.5f * t2;
}

inline void Bicubic(const cv::Mat& img, double x, double y, float out[3]) {
  const double fx = x - 0.5, fy = y - 0.5;
  const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
  float wx[4], wy[4];
  CubicWeights(float(fx - x0), wx);
  CubicWeights(float(fy - y0), wy);
  int xs[4];
  for (int i = 0; i < 4; ++i) xs[i] = std::clamp(x0 - 1 + i, 0, img.cols - 1) * 3;
  out[0] = out[1] = out[2] = 0;
  for (int j = 0; j < 4; ++j) {
    const float* row = img.ptr<float>(std::clamp(y0 - 1 + j, 0, img.rows - 1));
    for (int i = 0; i < 4; ++i) {
      const float w = wx[i] * wy[j];
      out[0] += w * row[xs[i]];
      out[1] += w * row[xs[i] + 1];
      out[2] += w * row[xs[i] + 2];
    }
  }
}

// For every output pixel, the Lanczos3 filter in output coordinates
// integrated over a dense grid of points, each carried through the homography
// into the photo and read there with bicubic interpolation. Rows of the grid
// are filtered as they are made so the grid itself is never stored.
cv::Mat ReferenceInverse(const cv::Mat& photo, const Homography& out_to_photo, int n) {
  // Grid points at most half a photo pixel apart, wherever the output lies.
  const int per_out = std::clamp(int(std::ceil(2.0 * MaxFootprint(out_to_photo, n))), 2, 32);
  const int margin = 3;  // the kernel's reach past the output's edge
  const int total = (n + 2 * margin) * per_out;
  const KernelTable taps = PointLanczosTaps(n, per_out, margin);
  cv::Mat rows(total, n, CV_32FC3);
  std::vector<float> line(size_t(total) * 3);
  for (int j = 0; j < total; ++j) {
    const double v = -margin + (j + 0.5) / per_out;
    for (int i = 0; i < total; ++i) {
      const Pt p = out_to_photo.Map(-margin + (i + 0.5) / per_out, v);
      Bicubic(photo, p.x, p.y, &line[size_t(i) * 3]);
    }
    FilterRow(line.data(), taps, rows.ptr<float>(j));
  }
  return FilterColumns(rows, taps);
}

// OpenCV puts pixel centres on integers: its inverse map is ours moved by
// half a pixel on both sides.
cv::Mat OpenCvWarp(const cv::Mat& photo8, const Homography& out_to_photo, int n, int interpolation) {
  const Homography m = Homography::Translate(-0.5, -0.5) * out_to_photo * Homography::Translate(0.5, 0.5);
  cv::Mat mm(3, 3, CV_64F);
  for (int i = 0; i < 9; ++i) mm.at<double>(i / 3, i % 3) = m.h[i];
  cv::Mat out;
  cv::warpPerspective(photo8, out, mm, cv::Size(n, n), interpolation | cv::WARP_INVERSE_MAP,
                      cv::BORDER_CONSTANT, cv::Scalar::all(0));
  return out;
}

}  // namespace

int Extract(int argc, char** argv) {
  if (argc < 4 || argc > 5) Fail("usage: fid extract PHOTO CORNERS N OUTPREFIX [SHIFT]");
  cv::setNumThreads(1);  // the runner keeps both cores busy with whole jobs
  const cv::Mat photo8 = cv::imread(argv[0], cv::IMREAD_COLOR);
  if (photo8.empty()) Fail(std::string("cannot read ") + argv[0]);
  cv::Mat photo;
  photo8.convertTo(photo, CV_32FC3);
  const int n = std::atoi(argv[2]);
  const std::string prefix = argv[3];
  const Homography h = Homography::RectToQuad(n, n, ReadCorners(argv[1]));
  Write8(prefix + "refinv.png", ReferenceInverse(photo, h, n));
  if (argc == 5) {
    // The same job with the output moved by SHIFT pixels along x: a check
    // that the displacement measure sees it.
    Write8(prefix + "refinv-shift.png", ReferenceInverse(photo, h * Homography::Translate(std::atof(argv[4]), 0), n));
  }
  if (!cv::imwrite(prefix + "cv-linear.png", OpenCvWarp(photo8, h, n, cv::INTER_LINEAR)) ||
      !cv::imwrite(prefix + "cv-lanczos4.png", OpenCvWarp(photo8, h, n, cv::INTER_LANCZOS4)))
    Fail("cannot write " + prefix);
  return 0;
}

}  // namespace fid
