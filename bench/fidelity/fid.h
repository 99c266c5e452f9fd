// Shared pieces of the fidelity benchmark: the plane-to-plane mapping, the
// Lanczos kernel and image file helpers. Written independently of texcut so
// the benchmark does not grade texcut with its own arithmetic.
//
// Coordinates everywhere: (0,0) is the top-left corner of the top-left pixel,
// pixel (i,j) has its centre at (i+0.5, j+0.5).
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace fid {

struct Pt {
  double x = 0, y = 0;
};

// x' = (h0 x + h1 y + h2) / (h6 x + h7 y + h8), y' likewise with h3 h4 h5.
struct Homography {
  std::array<double, 9> h{1, 0, 0, 0, 1, 0, 0, 0, 1};

  Pt Map(double x, double y) const {
    const double w = h[6] * x + h[7] * y + h[8];
    return {(h[0] * x + h[1] * y + h[2]) / w, (h[3] * x + h[4] * y + h[5]) / w};
  }
  Homography operator*(const Homography& o) const;
  Homography Inverse() const;
  // The mapping taking (0,0) (w,0) (w,h) (0,h) onto q[0..3].
  static Homography RectToQuad(double w, double h, const std::array<Pt, 4>& q);
  static Homography Translate(double dx, double dy) { return {{1, 0, dx, 0, 1, dy, 0, 0, 1}}; }
  static Homography Scale(double s) { return {{s, 0, 0, 0, s, 0, 0, 0, 1}}; }
};

// Longest side, in picture pixels, of the picture footprint of one output
// pixel anywhere in the output square [0,n]^2 (sampled on a grid).
double MaxFootprint(const Homography& out_to_photo, int n);

inline double Sinc(double x) {
  if (std::fabs(x) < 1e-12) return 1.0;
  const double px = M_PI * x;
  return std::sin(px) / px;
}
inline double Lanczos3(double x) { return std::fabs(x) >= 3.0 ? 0.0 : Sinc(x) * Sinc(x / 3.0); }

// Corners file: eight numbers, P1..P4 as x y pairs, in photo pixels.
std::array<Pt, 4> ReadCorners(const std::string& path);
void WriteCorners(const std::string& path, const std::array<Pt, 4>& q);

// Reads any 8- or 16-bit picture as 3-channel float in 0..255 (BGR order).
cv::Mat ReadFloat(const std::string& path);
// Writes float 0..255 as 8-bit (rounded, clamped).
void Write8(const std::string& path, const cv::Mat& img, const std::vector<int>& params = {});
// Writes float 0..255 as 16-bit PNG (value * 257) so the truth keeps its fraction.
void Write16(const std::string& path, const cv::Mat& img);

[[noreturn]] void Fail(const std::string& why);

// The sub-commands of `fid`, each given the arguments after its name.
int DeadLeaves(int argc, char** argv);
int ZonePlate(int argc, char** argv);
int Render(int argc, char** argv);
int Clicks(int argc, char** argv);
int Truth(int argc, char** argv);
int BoxTruth(int argc, char** argv);
int Extract(int argc, char** argv);
int Metrics(int argc, char** argv);

}  // namespace fid
