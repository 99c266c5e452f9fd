// The reference job done with OpenCV, for comparison only (never linked into
// texcut): read a picture, map the quadrilateral given in the N x N square
// the picture is stretched over onto an N x N texture, write a BMP file.
// Usage: warp_peer IN OUT.bmp N X1 Y1 X2 Y2 X3 Y3 X4 Y4
#include <cstdio>
#include <cstdlib>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

int main(int argc, char** argv) {
  if (argc != 12) {
    std::fprintf(stderr, "usage: warp_peer IN OUT.bmp N X1 Y1 X2 Y2 X3 Y3 X4 Y4\n");
    return 2;
  }
  const cv::Mat picture = cv::imread(argv[1], cv::IMREAD_COLOR);
  if (picture.empty()) return 1;
  const double n = std::atof(argv[3]);
  const double sx = picture.cols / n;
  const double sy = picture.rows / n;
  cv::Point2f from[4], to[4];
  for (int i = 0; i < 4; ++i) {
    from[i] = cv::Point2f(static_cast<float>(std::atof(argv[4 + 2 * i]) * sx),
                          static_cast<float>(std::atof(argv[5 + 2 * i]) * sy));
  }
  to[0] = {0.f, 0.f};
  to[1] = {static_cast<float>(n), 0.f};
  to[2] = {static_cast<float>(n), static_cast<float>(n)};
  to[3] = {0.f, static_cast<float>(n)};
  cv::Mat out;
  cv::warpPerspective(picture, out, cv::getPerspectiveTransform(from, to),
                      cv::Size(static_cast<int>(n), static_cast<int>(n)), cv::INTER_LINEAR);
  return cv::imwrite(argv[2], out) ? 0 : 1;
}
