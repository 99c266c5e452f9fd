/*
 * Precomputes resampling weights for one axis at a time and applies them to 3-channel float
 * images. The two table builders differ in what they take the input to be, a linearly joined
 * surface or bare points, but both end in Normalise, and the filters accept either table. A table
 * must have been built for the size of the input it is applied to, since the filters don't check
 * the indices.
 */
#include "kernel.h"

#include <algorithm>
#include <cmath>

#include "fid.h"

namespace fid {
namespace {

// Dividing by the sum keeps flat colour flat even where taps were cut off at an edge, and lets the
// builders leave out constant factors.
void Normalise(Taps* t) {
  double sum = 0;
  for (float v : t->w) sum += v;
  for (float& v : t->w) v = float(v / sum);
}

}  // namespace

KernelTable SurfaceLanczosTaps(int in_size, int out_size, double scale) {
  constexpr int kSteps = 32;  // integration points across one tent
  KernelTable table(out_size);
  for (int u = 0; u < out_size; ++u) {
    const double c = (u + 0.5) * scale;
    // The kernel reaches 3 * scale and a tent one sample more. With scale 4 and u = 10, c is 42
    // and the run is 29..55, if the input is that long.
    const int lo = std::max(0, int(std::floor(c - 3 * scale - 1)));
    const int hi = std::min(in_size - 1, int(std::ceil(c + 3 * scale + 1)));
    Taps& t = table[u];
    t.first = lo;
    for (int i = lo; i <= hi; ++i) {
      double acc = 0;
      for (int k = 0; k < kSteps; ++k) {
        const double off = -1.0 + (k + 0.5) * 2.0 / kSteps;  // position within the tent
        acc += (1.0 - std::fabs(off)) * Lanczos3((i + 0.5 + off - c) / scale);
      }
      t.w.push_back(float(acc));
    }
    Normalise(&t);
  }
  return table;
}

KernelTable PointLanczosTaps(int out_size, int per_out, int margin) {
  KernelTable table(out_size);
  const int total = (out_size + 2 * margin) * per_out;
  for (int u = 0; u < out_size; ++u) {
    const double c = u + 0.5;
    Taps& t = table[u];
    // Grid index of the kernel's left end. With per_out 4, margin 3 and u = 0 the run is 2..26;
    // sample 2 lies 2.875 left of the centre, while sample 26 lies 3.125 right and weighs 0.
    const int lo = std::max(0, int(std::floor((c - 3 + margin) * per_out)));
    const int hi = std::min(total - 1, int(std::ceil((c + 3 + margin) * per_out)));
    t.first = lo;
    for (int i = lo; i <= hi; ++i) t.w.push_back(float(Lanczos3(-margin + (i + 0.5) / per_out - c)));
    Normalise(&t);
  }
  return table;
}

void FilterRow(const float* in, const KernelTable& x, float* out) {
  for (size_t u = 0; u < x.size(); ++u) {
    float a[3] = {0, 0, 0};
    const Taps& t = x[u];
    for (size_t k = 0; k < t.w.size(); ++k)
      for (int c = 0; c < 3; ++c) a[c] += t.w[k] * in[(t.first + k) * 3 + c];
    for (int c = 0; c < 3; ++c) out[u * 3 + c] = a[c];
  }
}

cv::Mat FilterColumns(const cv::Mat& src, const KernelTable& y) {
  // Has to start at zero, as the rows are summed into it.
  cv::Mat dst(int(y.size()), src.cols, CV_32FC3, cv::Scalar::all(0));
  for (int v = 0; v < dst.rows; ++v) {
    const Taps& t = y[v];
    float* out = dst.ptr<float>(v);
    for (size_t k = 0; k < t.w.size(); ++k) {
      const float* in = src.ptr<float>(t.first + int(k));
      for (int i = 0; i < src.cols * 3; ++i) out[i] += t.w[k] * in[i];
    }
  }
  return dst;
}

cv::Mat Separable(const cv::Mat& src, const KernelTable& x, const KernelTable& y) {
  cv::Mat mid(src.rows, int(x.size()), CV_32FC3);
  for (int r = 0; r < src.rows; ++r) FilterRow(src.ptr<float>(r), x, mid.ptr<float>(r));
  return FilterColumns(mid, y);
}

}  // namespace fid
