#include <gtest/gtest.h>
#include <lensfun/lensfun.h>

#include <cmath>
#include <string>
#include <vector>

#include "rectify/homography.h"
#include "rectify/lens_model.h"
#include "rectify/lens_resampler.h"
#include "rectify/lens_tca.h"

namespace texcut {
namespace {

struct TcaCase {
  const char* name;
  TcaModel model;
};

// Of the size lensfun's database holds (a few parts in ten thousand), and
// the larger fringes of cheap zooms.
const TcaCase kTcas[] = {
    {"linear", {TcaModelKind::kLinear, {1.0003, 0, 0}, {0.9995, 0, 0}}},
    {"poly3", {TcaModelKind::kPoly3, {1.0002, -0.0003, 0.0004}, {0.9997, 0.0002, -0.0005}}},
    {"poly3 strong", {TcaModelKind::kPoly3, {1.001, 0.001, 0.003}, {0.998, -0.001, -0.002}}},
};

// lensfun's own red and blue positions for a green one, in its coordinates
// (pixel centres at whole numbers).
class LensfunTca {
 public:
  LensfunTca(const TcaModel& m, float lens_crop, float camera_crop, int width, int height) {
    lens_.Type = LF_RECTILINEAR;
    lens_.CropFactor = lens_crop;
    lens_.AspectRatio = 1.5;
    lens_.MinFocal = lens_.MaxFocal = 18;
    lfLensCalibTCA calib{};
    calib.Focal = 18;
    if (m.kind == TcaModelKind::kLinear) {
      calib.Model = LF_TCA_MODEL_LINEAR;
      calib.Terms[0] = static_cast<float>(m.red[0]);
      calib.Terms[1] = static_cast<float>(m.blue[0]);
    } else {
      calib.Model = LF_TCA_MODEL_POLY3;
      for (int i = 0; i < 3; ++i) {
        calib.Terms[2 * i] = static_cast<float>(m.red[static_cast<std::size_t>(i)]);
        calib.Terms[2 * i + 1] = static_cast<float>(m.blue[static_cast<std::size_t>(i)]);
      }
    }
    lens_.AddCalibTCA(&calib);
    modifier_ = new lfModifier(&lens_, camera_crop, width, height);
    modifier_->Initialize(&lens_, LF_PF_F32, 18, 8, 1000, 1, LF_RECTILINEAR, LF_MODIFY_TCA, false);
  }
  ~LensfunTca() { delete modifier_; }
  LensfunTca(const LensfunTca&) = delete;
  LensfunTca& operator=(const LensfunTca&) = delete;

  // Red and blue where green is at `p`.
  std::pair<PointF, PointF> Apply(PointF p) const {
    float r[6];
    EXPECT_TRUE(modifier_->ApplySubpixelDistortion(static_cast<float>(p.x - 0.5),
                                                   static_cast<float>(p.y - 0.5), 1, 1, r));
    return {{r[0] + 0.5, r[1] + 0.5}, {r[4] + 0.5, r[5] + 0.5}};
  }

 private:
  lfLens lens_;
  lfModifier* modifier_ = nullptr;
};

double Distance(PointF a, PointF b) { return std::hypot(a.x - b.x, a.y - b.y); }

TEST(LensTca, ChannelsLieWhereLensfunPutsThemOnAGrid) {
  struct Frame {
    int width, height;
    float lens_crop, camera_crop;
  } frames[] = {{6000, 4000, 1.5f, 1.5f}, {4000, 6000, 1.5f, 1.5f}, {6000, 4000, 1.0f, 1.6f}};
  for (const TcaCase& c : kTcas) {
    for (const Frame& f : frames) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(f.width) + "x" +
                   std::to_string(f.height) + " crop " + std::to_string(f.camera_crop));
      const LensTca mine(c.model, LensfunFrame(f.width, f.height, 1.5, f.camera_crop / f.lens_crop));
      const LensfunTca theirs(c.model, f.lens_crop, f.camera_crop, f.width, f.height);
      double worst = 0, largest_shift = 0;
      for (int gy = 0; gy <= 10; ++gy) {
        for (int gx = 0; gx <= 10; ++gx) {
          const PointF p{f.width * gx / 10.0, f.height * gy / 10.0};
          const auto [red, blue] = theirs.Apply(p);
          worst = std::max({worst, Distance(mine.red.Map(p), red), Distance(mine.blue.Map(p), blue)});
          largest_shift = std::max(largest_shift, Distance(red, p));
        }
      }
      // lensfun works in single precision: a thousandth of a pixel at 6000.
      EXPECT_LT(worst, 0.01);
      // The comparison has something to compare: lensfun moved the channels.
      EXPECT_GT(largest_shift, 0.5);
    }
  }
}

TEST(LensTca, DerivativeIsTheShiftsOwn) {
  for (const TcaCase& c : kTcas) {
    const LensTca tca(c.model, LensfunFrame(6000, 4000));
    for (const PointF p : {PointF{3000, 2000}, PointF{100, 50}, PointF{5900, 3000}}) {
      const Jacobian j = tca.red.Derivative(p);
      constexpr double h = 1e-3;
      const PointF xp = tca.red.Map({p.x + h, p.y}), xm = tca.red.Map({p.x - h, p.y});
      const PointF yp = tca.red.Map({p.x, p.y + h}), ym = tca.red.Map({p.x, p.y - h});
      EXPECT_NEAR(j.a, (xp.x - xm.x) / (2 * h), 1e-6) << c.name;
      EXPECT_NEAR(j.c, (xp.y - xm.y) / (2 * h), 1e-6) << c.name;
      EXPECT_NEAR(j.b, (yp.x - ym.x) / (2 * h), 1e-6) << c.name;
      EXPECT_NEAR(j.d, (yp.y - ym.y) / (2 * h), 1e-6) << c.name;
    }
  }
}

constexpr int kWidth = 600, kHeight = 400;

// Where green lies for a channel at `p`: the shift's radial scale undone
// by fixed-point steps (it stays within a percent of one).
PointF Unshift(const TcaModel& m, bool red, LensFrame f, PointF p) {
  const auto& t = red ? m.red : m.blue;
  const double vx = (p.x - f.centre.x) / f.unit, vy = (p.y - f.centre.y) / f.unit;
  const double rc = std::hypot(vx, vy);
  double r = rc;
  for (int i = 0; i < 60; ++i) {
    const double scale = m.kind == TcaModelKind::kLinear ? t[0] : t[2] * r * r + t[1] * r + t[0];
    r = rc / scale;
  }
  const double g = rc > 0 ? r / rc : 1;
  return {f.centre.x + vx * g * f.unit, f.centre.y + vy * g * f.unit};
}

// A photo through `lens` with colour fringes from `tca` of a white square
// (the plane's s and t in [0.3, 0.7]) on black, whose picture through a
// pinhole camera would be `surface`; every pixel of every channel the mean
// of 4 x 4 samples at that channel's own place.
std::vector<std::uint32_t> FringedPhoto(const LensDistortion& lens, const TcaModel& tca,
                                        const Quad& surface) {
  const Homography to_plane = *Homography::RectangleToQuad(1, 1, surface)->Inverse();
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  auto inside = [&](PointF green) {
    const auto u = lens.Undistort(green);
    if (!u) return 0;
    const PointF st = to_plane.Map(*u);
    return static_cast<int>(st.x >= 0.3 && st.x < 0.7 && st.y >= 0.3 && st.y < 0.7);
  };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int red = 0, green = 0, blue = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const PointF p{x + (sx + 0.5) / 4, y + (sy + 0.5) / 4};
          green += inside(p);
          red += inside(Unshift(tca, true, lens.frame(), p));
          blue += inside(Unshift(tca, false, lens.frame(), p));
        }
      }
      pixels[static_cast<std::size_t>(y) * kWidth + x] =
          static_cast<std::uint32_t>(red * 255 / 16) << 16 |
          static_cast<std::uint32_t>(green * 255 / 16) << 8 | static_cast<std::uint32_t>(blue * 255 / 16);
    }
  }
  return pixels;
}

// The square's left edge in each output row and its top edge in each
// column, for the channel at `shift` bits: the dark run before it in the
// output's first half, in output pixels.
std::vector<double> SquareEdges(const RectifiedImage& out, int shift) {
  std::vector<double> edges;
  const int mid = out.width() / 2;
  for (int v = mid - 40; v < mid + 40; ++v) {
    double dark = 0;
    for (int u = 0; u < mid; ++u) dark += 1 - ((out.row(v)[u] >> shift) & 0xFF) / 255.0;
    edges.push_back(dark);
  }
  for (int u = mid - 40; u < mid + 40; ++u) {
    double dark = 0;
    for (int v = 0; v < mid; ++v) dark += 1 - ((out.row(v)[u] >> shift) & 0xFF) / 255.0;
    edges.push_back(dark);
  }
  return edges;
}

// The largest gap between red's or blue's edges and green's, averaged over
// runs of 8 rows or columns (a photo's 4 x 4 samples place an edge to a
// quarter of a picture pixel in each).
double WorstFringe(const RectifiedImage& out) {
  const std::vector<double> red = SquareEdges(out, 16), green = SquareEdges(out, 8),
                            blue = SquareEdges(out, 0);
  double worst = 0;
  constexpr std::size_t kRun = 8;
  for (std::size_t i = 0; i + kRun <= green.size(); i += kRun) {
    double r = 0, b = 0;
    for (std::size_t j = i; j < i + kRun; ++j) {
      r += red[j] - green[j];
      b += blue[j] - green[j];
    }
    worst = std::max({worst, std::abs(r / kRun), std::abs(b / kRun)});
  }
  return worst;
}

TEST(LensTca, ACutOfAFringedPhotoHasItsChannelsAligned) {
  // Fringes of a few picture pixels where the square's edges lie.
  const TcaModel fringes[] = {{TcaModelKind::kLinear, {1.01, 0, 0}, {0.99, 0, 0}},
                              {TcaModelKind::kPoly3, {1.002, 0.004, 0.02}, {0.998, -0.004, -0.02}}};
  const LensDistortion lens({LensModelKind::kPtlens, {0.02504, -0.06883, 0.01502}},
                            LensfunFrame(kWidth, kHeight));
  const Quad surface{{PointF{40, 30}, PointF{560, 50}, PointF{575, 370}, PointF{25, 355}}};
  Quad clicked;
  for (int i = 0; i < 4; ++i) clicked.p[i] = lens.Distort(surface.p[i]);
  std::string why;
  const auto pinhole = UndistortQuad(lens, clicked, &why);
  ASSERT_TRUE(pinhole) << why;
  constexpr int kSide = 256;
  const auto h = Homography::RectangleToQuad(kSide, kSide, *pinhole);
  ASSERT_TRUE(h);
  for (const TcaModel& model : fringes) {
    SCOPED_TRACE(TcaModelName(model.kind));
    const std::vector<std::uint32_t> photo = FringedPhoto(lens, model, surface);
    const RectifySource source{photo.data(), kWidth, kHeight, kWidth, kWidth, kHeight, 1, 0, 0};
    auto out = RectifiedImage::Create(kSide, kSide);
    ASSERT_TRUE(out);
    const LensMapping mapping(*h, lens);
    // Cut without the fringes' model, the channels lie apart: the measure
    // sees them.
    ASSERT_TRUE(RectifyThroughLens(source, mapping, *out));
    EXPECT_GT(WorstFringe(*out), 0.5);
    for (const VectorKernels kernels : {VectorKernels::kNone, VectorKernels::kFastest}) {
      ASSERT_TRUE(RectifyThroughLensTca(source, mapping, LensTca(model, lens.frame()), *out,
                                        nullptr, kernels));
      EXPECT_LT(WorstFringe(*out), 0.1);
    }
  }
}

TEST(LensTca, WithoutFringesTheCutIsTheLensCut) {
  // Channels that do not move give the single pass's bytes.
  const LensDistortion lens({LensModelKind::kPoly3, {-0.04, 0, 0}}, LensfunFrame(kWidth, kHeight));
  const TcaModel none{TcaModelKind::kLinear, {1, 0, 0}, {1, 0, 0}};
  const Quad surface{{PointF{70, 50}, PointF{540, 70}, PointF{555, 350}, PointF{50, 335}}};
  const std::vector<std::uint32_t> photo =
      FringedPhoto(lens, {TcaModelKind::kLinear, {1.01, 0, 0}, {0.98, 0, 0}}, surface);
  const RectifySource source{photo.data(), kWidth, kHeight, kWidth, kWidth, kHeight, 1, 0, 0};
  const auto h = Homography::RectangleToQuad(200, 150, surface);
  ASSERT_TRUE(h);
  auto one = RectifiedImage::Create(200, 150), three = RectifiedImage::Create(200, 150);
  ASSERT_TRUE(one && three);
  ASSERT_TRUE(RectifyThroughLens(source, LensMapping(*h, lens), *one));
  ASSERT_TRUE(RectifyThroughLensTca(source, LensMapping(*h, lens), LensTca(none, lens.frame()), *three));
  for (int v = 0; v < 150; ++v) {
    ASSERT_EQ(std::vector<std::uint32_t>(one->row(v), one->row(v) + 200),
              std::vector<std::uint32_t>(three->row(v), three->row(v) + 200))
        << "row " << v;
  }
}

}  // namespace
}  // namespace texcut
