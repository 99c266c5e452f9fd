// Separable filter tables: for each output sample, the run of input samples
// it draws on and their weights (summing to one).
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace fid {

struct Taps {
  int first = 0;
  std::vector<float> w;
};
using KernelTable = std::vector<Taps>;

// Lanczos3 scaled by `scale` input samples per output sample, applied to the
// input joined by linear interpolation (each input sample's tent integrated
// against the kernel). Samples past either end are dropped.
KernelTable SurfaceLanczosTaps(int in_size, int out_size, double scale);

// Lanczos3 in output units over point samples placed `per_out` to an output
// pixel, starting `margin` output pixels before the output's first edge.
KernelTable PointLanczosTaps(int out_size, int per_out, int margin);

// One row of 3-channel floats filtered with `x`: out has x.size() pixels.
void FilterRow(const float* in, const KernelTable& x, float* out);
// Columns of a 3-channel float image filtered with `y`.
cv::Mat FilterColumns(const cv::Mat& src, const KernelTable& y);
// Filters a float image by rows with `x` then by columns with `y`.
cv::Mat Separable(const cv::Mat& src, const KernelTable& x, const KernelTable& y);

}  // namespace fid
