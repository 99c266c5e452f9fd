// Scene side of the benchmark: the zone-plate texture, the photo renderer
// (a textured square plane seen by a pinhole camera) and the truth (the
// texture filtered straight down to the output size).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "fid.h"
#include "lens.h"
#include "kernel.h"

namespace fid {
namespace {

constexpr int kPhotoW = 4000, kPhotoH = 3000;

struct Vec3 {
  double x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Rotation about the camera's x axis (tilt: the top edge recedes), then its
// y axis (yaw), then the optical axis (roll).
Vec3 Rotate(Vec3 v, double tilt, double yaw, double roll) {
  const double ct = std::cos(tilt), st = std::sin(tilt);
  v = {v.x, ct * v.y + st * v.z, -st * v.y + ct * v.z};
  const double cy = std::cos(yaw), sy = std::sin(yaw);
  v = {cy * v.x + sy * v.z, v.y, -sy * v.x + cy * v.z};
  const double cr = std::cos(roll), sr = std::sin(roll);
  return {cr * v.x - sr * v.y, sr * v.x + cr * v.y, v.z};
}

// Integer hash for the background's fixed noise.
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

struct Camera {
  double f, cx, cy;
  Vec3 centre, eu, ev, normal;  // the plane: centre, unit axes of s and t, normal
  double side;                  // plane side length (world units)
  int tex;                      // texture side (texels)

  Pt Project(Vec3 p) const { return {f * p.x / p.z + cx, f * p.y / p.z + cy}; }
  Vec3 Surface(double s, double t) const {
    return centre + (side * (s / tex - 0.5)) * eu + (side * (t / tex - 0.5)) * ev;
  }
  // The ray through photo point (x, y) met with the plane, in texture
  // coordinates; false when the plane is behind the camera there.
  bool Hit(double x, double y, double* s, double* t) const {
    const Vec3 d{(x - cx) / f, (y - cy) / f, 1.0};
    const double den = Dot(normal, d);
    if (std::fabs(den) < 1e-15) return false;
    const double lambda = Dot(normal, centre) / den;
    if (lambda <= 0) return false;
    const Vec3 rel = lambda * d - centre;
    *s = tex * (0.5 + Dot(rel, eu) / side);
    *t = tex * (0.5 + Dot(rel, ev) / side);
    return true;
  }
};

// Bilinear texture lookup: the texture is the continuous surface made by
// interpolating its texels linearly.
inline void Bilinear(const cv::Mat& tex, double s, double t, float out[3]) {
  const int n = tex.cols;
  const double x = s - 0.5, y = t - 0.5;
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const float fx = float(x - x0), fy = float(y - y0);
  const int xa = std::clamp(x0, 0, n - 1), xb = std::clamp(x0 + 1, 0, n - 1);
  const int ya = std::clamp(y0, 0, n - 1), yb = std::clamp(y0 + 1, 0, n - 1);
  const uint8_t* ra = tex.ptr<uint8_t>(ya);
  const uint8_t* rb = tex.ptr<uint8_t>(yb);
  for (int c = 0; c < 3; ++c) {
    const float top = ra[xa * 3 + c] + fx * (ra[xb * 3 + c] - ra[xa * 3 + c]);
    const float bot = rb[xa * 3 + c] + fx * (rb[xb * 3 + c] - rb[xa * 3 + c]);
    out[c] = top + fy * (bot - top);
  }
}

// The scene's camera, 1.6 plane-widths from the plane's centre (strong,
// ordinary-lens perspective), its focal length chosen so the plane fills
// 92 % of the frame's tighter side; and the plane's corners in space, for a
// texture of `texels` a side.
struct Shot {
  Camera cam;
  Vec3 corner3[4];
};

Shot Pose(const char* tilt_deg, const char* yaw_deg, const char* roll_deg, int texels) {
  const double deg = M_PI / 180.0;
  const double tilt = std::atof(tilt_deg) * deg, yaw = std::atof(yaw_deg) * deg, roll = std::atof(roll_deg) * deg;
  Shot shot;
  Camera& cam = shot.cam;
  cam.cx = kPhotoW / 2.0;
  cam.cy = kPhotoH / 2.0;
  cam.side = 1.0;
  cam.tex = texels;
  cam.centre = {0, 0, 1.6};
  cam.eu = Rotate({1, 0, 0}, tilt, yaw, roll);
  cam.ev = Rotate({0, 1, 0}, tilt, yaw, roll);
  cam.normal = Cross(cam.eu, cam.ev);
  const double T = texels;
  const Vec3 corners[4] = {cam.Surface(0, 0), cam.Surface(T, 0), cam.Surface(T, T), cam.Surface(0, T)};
  double f = 1e300;
  for (int i = 0; i < 4; ++i) {
    const Vec3& q = corners[i];
    shot.corner3[i] = q;
    if (q.z <= 0) Fail("plane behind the camera");
    f = std::min(f, 0.92 * cam.cx / std::fabs(q.x / q.z));
    f = std::min(f, 0.92 * cam.cy / std::fabs(q.y / q.z));
  }
  cam.f = f;
  return shot;
}

// Clicks along the plane's four edges where the photo shows them, 5 an
// edge (at 10, 30, 50, 70 and 90 %), each off by Gaussian noise of 0.5 px
// drawn from `seed`: "X,Y,...;X,Y,..." for --lines, in `path`.
void WriteClicks(const Shot& shot, const Lens& lens, unsigned seed, const std::string& path) {
  std::mt19937 noise(seed);
  std::normal_distribution<double> off(0.0, 0.5);
  std::string lines;
  for (int i = 0; i < 4; ++i) {
    if (i) lines += ";";
    for (int k = 0; k < 5; ++k) {
      const Vec3 e = shot.corner3[i] + ((k + 0.5) / 5.0) * (shot.corner3[(i + 1) % 4] - shot.corner3[i]);
      const Pt p = lens.Distort(shot.cam.Project(e));
      char text[64];
      std::snprintf(text, sizeof text, "%s%.3f,%.3f", k ? "," : "", p.x + off(noise), p.y + off(noise));
      lines += text;
    }
  }
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) Fail("cannot write " + path);
  std::fprintf(out, "%s\n", lines.c_str());
  std::fclose(out);
}

}  // namespace

int ZonePlate(int argc, char** argv) {
  if (argc != 2) Fail("usage: fid zoneplate SIDE OUT.png");
  const int n = std::atoi(argv[0]);
  // Local frequency k r / pi cycles per texel: 0.45 (near Nyquist) at the
  // corners, about 0.32 at the middle of each edge.
  const double rmax = n / std::sqrt(2.0);
  const double k = 0.45 * M_PI / rmax;
  cv::Mat img(n, n, CV_8UC3);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double dx = i + 0.5 - n / 2.0, dy = j + 0.5 - n / 2.0;
      const double v = 127.5 + 110.0 * std::cos(k * (dx * dx + dy * dy));
      const uint8_t b = cv::saturate_cast<uint8_t>(v);
      img.at<cv::Vec3b>(j, i) = {b, b, b};
    }
  if (!cv::imwrite(argv[1], img)) Fail("cannot write zone plate");
  return 0;
}

// Dead leaves: overlapping discs whose radii follow r^-3, the scale-free
// edge and size statistics of natural photos; a fine grain on top.
int DeadLeaves(int argc, char** argv) {
  if (argc != 2) Fail("usage: fid deadleaves SIDE OUT.png");
  const int n = std::atoi(argv[0]);
  cv::Mat img(n, n, CV_8UC3, cv::Scalar(128, 128, 128));
  uint32_t state = 12345;
  auto uniform = [&state] {  // fixed generator: the same texture on every machine
    state = Hash(state + 0x9e3779b9U);
    return (state >> 8) * (1.0 / 16777216.0);
  };
  const double rmin = 3.0, rmax = n / 10.0;
  for (int i = 0; i < 300000; ++i) {
    // Inverse CDF of p(r) ~ r^-3 on [rmin, rmax].
    const double u = uniform();
    const double r = 1.0 / std::sqrt(1.0 / (rmin * rmin) - u * (1.0 / (rmin * rmin) - 1.0 / (rmax * rmax)));
    const cv::Point c(int(uniform() * n * 16), int(uniform() * n * 16));
    const cv::Scalar colour(20 + 215 * uniform(), 20 + 215 * uniform(), 20 + 215 * uniform());
    cv::circle(img, c, int(r * 16), colour, cv::FILLED, cv::LINE_AA, 4);
  }
  cv::Mat grain(n, n, CV_32FC3);
  cv::randn(grain, 0.0, 5.0);
  cv::GaussianBlur(grain, grain, cv::Size(0, 0), 0.6);
  cv::Mat out;
  img.convertTo(out, CV_32FC3);
  Write8(argv[1], out + grain);
  return 0;
}

int Render(int argc, char** argv) {
  if (argc != 5 && argc != 6) Fail("usage: fid render TEXTURE.png TILT YAW ROLL OUTDIR [LENS]");
  // Through a lens every photo point is first taken back onto the pinhole
  // camera's picture, which the plane is projected onto as before.
  const Lens lens = ParseLens(argc == 6 ? argv[5] : "none", kPhotoW, kPhotoH);
  const cv::Mat tex = cv::imread(argv[0], cv::IMREAD_COLOR);
  if (tex.empty() || tex.cols != tex.rows) Fail("texture must be a square picture");
  const std::string dir = argv[4];
  const Shot shot = Pose(argv[1], argv[2], argv[3], tex.cols);
  const Camera& cam = shot.cam;
  const double T = tex.cols, f = cam.f;
  const Vec3* corner3 = shot.corner3;
  std::array<Pt, 4> quad;
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (int i = 0; i < 4; ++i) {
    quad[i] = lens.Distort(cam.Project(corner3[i]));
    // The edges bow through a lens: the box holds them all.
    for (int k = 0; k < 256; ++k) {
      const Vec3 e = corner3[i] + (k / 256.0) * (corner3[(i + 1) % 4] - corner3[i]);
      const Pt p = lens.Distort(cam.Project(e));
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
  }
  auto hit = [&](double x, double y, double* s, double* t) {
    const Pt u = lens.Undistort({x, y});
    return cam.Hit(u.x, u.y, s, t);
  };
  const int bx0 = std::max(0, int(x0) - 2), bx1 = std::min(kPhotoW, int(x1) + 3);
  const int by0 = std::max(0, int(y0) - 2), by1 = std::min(kPhotoH, int(y1) + 3);

  cv::Mat photo(kPhotoH, kPhotoW, CV_32FC3);
  long long samples = 0;
  for (int py = 0; py < kPhotoH; ++py) {
    float* row = photo.ptr<float>(py);
    for (int px = 0; px < kPhotoW; ++px) {
      // Neutral grey with a little fixed colour noise outside the surface.
      float bg[3];
      const uint32_t hsh = Hash(uint32_t(py) * 7919u + uint32_t(px) * 104729u + 17u);
      for (int c = 0; c < 3; ++c) bg[c] = 118.0f + float(int((hsh >> (c * 8)) & 255u) - 128) / 10.0f;
      float acc[3] = {0, 0, 0};
      if (px < bx0 || px >= bx1 || py < by0 || py >= by1) {
        for (int c = 0; c < 3; ++c) row[px * 3 + c] = bg[c];
        continue;
      }
      // Sub-samples dense enough that neighbours are at most half a texel
      // apart: the pixel is then the exact box average of the surface.
      double sc[4], tc[4];
      double extent = 0;
      bool inside = true;
      const double ox[4] = {0, 1, 1, 0}, oy[4] = {0, 0, 1, 1};
      for (int i = 0; i < 4; ++i) inside = inside && hit(px + ox[i], py + oy[i], &sc[i], &tc[i]);
      if (inside)
        for (int i = 0; i < 4; ++i)
          extent = std::max(extent, std::hypot(sc[(i + 1) % 4] - sc[i], tc[(i + 1) % 4] - tc[i]));
      const int n = std::clamp(int(std::ceil(2.0 * extent)), 4, 64);
      samples += n * n;
      for (int b = 0; b < n; ++b)
        for (int a = 0; a < n; ++a) {
          double s, t;
          float v[3];
          const Pt at{px + (a + 0.5) / n, py + (b + 0.5) / n};
          if (hit(at.x, at.y, &s, &t) && s >= 0 && s < T && t >= 0 && t < T) {
            Bilinear(tex, s, t, v);
          } else {
            v[0] = bg[0], v[1] = bg[1], v[2] = bg[2];
          }
          // With colour fringes red and blue show the surface where each lies.
          for (int c = 0; lens.tca && c < 3; c += 2) {
            const Pt g = lens.Unshift(c, at);
            float w[3];
            if (hit(g.x, g.y, &s, &t) && s >= 0 && s < T && t >= 0 && t < T) {
              Bilinear(tex, s, t, w);
              v[c] = w[c];
            } else {
              v[c] = bg[c];
            }
          }
          acc[0] += v[0], acc[1] += v[1], acc[2] += v[2];
        }
      for (int c = 0; c < 3; ++c) row[px * 3 + c] = acc[c] / float(n * n);
    }
  }
  Write8(dir + "/photo.png", photo);
  Write8(dir + "/photo.jpg", photo, {cv::IMWRITE_JPEG_QUALITY, 92});
  WriteCorners(dir + "/corners.txt", quad);
  if (lens.on) WriteClicks(shot, lens, 4242, dir + "/lines.txt");
  FILE* info = std::fopen((dir + "/camera.txt").c_str(), "w");
  if (!info) Fail("cannot write camera.txt");
  std::fprintf(info, "photo %dx%d focal %.6f px, principal point (%.1f, %.1f)\n", kPhotoW, kPhotoH, f, cam.cx, cam.cy);
  std::fprintf(info, "tilt %s yaw %s roll %s degrees, plane 1.6 widths away, texture %dx%d\n", argv[1], argv[2],
               argv[3], tex.cols, tex.rows);
  if (lens.on) std::fprintf(info, "lens %s, unit %.3f px\n", argv[5], lens.unit);
  std::fprintf(info, "sub-samples %lld (%.1f per pixel of the surface's box)\n", samples,
               double(samples) / double((bx1 - bx0) * (by1 - by0)));
  std::fclose(info);
  return 0;
}

// The clicks of another seed for a scene already rendered: the same pose
// and lens give the same edges.
int Clicks(int argc, char** argv) {
  if (argc != 6) Fail("usage: fid clicks TILT YAW ROLL LENS SEED OUT.txt");
  const Lens lens = ParseLens(argv[3], kPhotoW, kPhotoH);
  WriteClicks(Pose(argv[0], argv[1], argv[2], 1), lens, static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)),
              argv[5]);
  return 0;
}

int Truth(int argc, char** argv) {
  if (argc != 3) Fail("usage: fid truth TEXTURE.png N OUT16.png");
  const cv::Mat tex = ReadFloat(argv[0]);
  const int n = std::atoi(argv[1]);
  if (tex.cols != tex.rows || n <= 0) Fail("truth needs a square texture");
  // Lanczos3 scaled to output pixels, applied to the same continuous surface
  // the renderer sees (texels joined by linear interpolation): each texel's
  // weight is the kernel integrated against that texel's tent.
  const double scale = double(tex.cols) / n;
  const KernelTable taps = SurfaceLanczosTaps(tex.cols, n, scale);
  Write16(argv[2], Separable(tex, taps, taps));
  return 0;
}

int BoxTruth(int argc, char** argv) {
  if (argc != 3) Fail("usage: fid boxtruth TEXTURE.png N OUT16.png");
  const cv::Mat tex = ReadFloat(argv[0]);
  const int n = std::atoi(argv[1]);
  if (tex.cols != tex.rows || n <= 0 || tex.cols % n != 0) Fail("boxtruth needs a square texture N divides");
  // Each output pixel the plain mean of the texels it covers: no filter's
  // pass band favoured, every edge as sharp as the output can hold it.
  cv::Mat out;
  cv::resize(tex, out, cv::Size(n, n), 0, 0, cv::INTER_AREA);
  Write16(argv[2], out);
  return 0;
}

}  // namespace fid
