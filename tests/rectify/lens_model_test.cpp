#include <gtest/gtest.h>
#include <lensfun/lensfun.h>

#include <cmath>
#include <string>

#include "rectify/lens_model.h"

namespace texcut {
namespace {

struct LensCase {
  const char* name;
  LensModelKind kind;
  lfDistortionModel lf_kind;
  std::array<double, 3> k;
};

// Barrel, pincushion and the moustache of kit zooms, in each of lensfun's
// models, with coefficients of the size its database holds.
const LensCase kLenses[] = {
    {"poly3 barrel", LensModelKind::kPoly3, LF_DIST_MODEL_POLY3, {-0.03, 0, 0}},
    {"poly3 pincushion", LensModelKind::kPoly3, LF_DIST_MODEL_POLY3, {0.02, 0, 0}},
    {"poly5", LensModelKind::kPoly5, LF_DIST_MODEL_POLY5, {-0.06, 0.01, 0}},
    {"ptlens kit zoom at 18 mm", LensModelKind::kPtlens, LF_DIST_MODEL_PTLENS, {0.02504, -0.06883, 0.01502}},
};

// lensfun's own mapping from the corrected picture to the distorted one,
// or the way back, in its coordinates (pixel centres at whole numbers).
class LensfunModifier {
 public:
  LensfunModifier(const LensCase& c, float lens_crop, float camera_crop, int width, int height,
                  bool reverse)
      : lens_(), modifier_(nullptr) {
    lens_.Type = LF_RECTILINEAR;
    lens_.CropFactor = lens_crop;
    lens_.AspectRatio = 1.5;
    lens_.MinFocal = lens_.MaxFocal = 18;
    lfLensCalibDistortion d{c.lf_kind, 18, {static_cast<float>(c.k[0]), static_cast<float>(c.k[1]),
                                            static_cast<float>(c.k[2])}};
    lens_.AddCalibDistortion(&d);
    modifier_ = new lfModifier(&lens_, camera_crop, width, height);
    modifier_->Initialize(&lens_, LF_PF_F32, 18, 8, 1000, 1, LF_RECTILINEAR, LF_MODIFY_DISTORTION,
                          reverse);
  }
  ~LensfunModifier() { delete modifier_; }
  PointF Apply(PointF picture) const {
    float r[2];
    modifier_->ApplyGeometryDistortion(static_cast<float>(picture.x - 0.5),
                                       static_cast<float>(picture.y - 0.5), 1, 1, r);
    return {r[0] + 0.5, r[1] + 0.5};
  }

 private:
  lfLens lens_;
  lfModifier* modifier_;
};

TEST(LensModel, ForwardAndInverseAgreeWithLensfunOnAGrid) {
  struct Frame {
    int width, height;
    float lens_crop, camera_crop;
  } frames[] = {{6000, 4000, 1.5f, 1.5f}, {4000, 6000, 1.5f, 1.5f}, {3000, 3000, 1.5f, 1.5f},
                {6000, 4000, 1.0f, 1.6f}};
  for (const LensCase& c : kLenses) {
    for (const Frame& f : frames) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(f.width) + "x" +
                   std::to_string(f.height) + " crop " + std::to_string(f.camera_crop));
      const LensDistortion lens({c.kind, c.k},
                                LensfunFrame(f.width, f.height, 1.5, f.camera_crop / f.lens_crop));
      const LensfunModifier forward(c, f.lens_crop, f.camera_crop, f.width, f.height, false);
      const LensfunModifier back(c, f.lens_crop, f.camera_crop, f.width, f.height, true);
      double worst_forward = 0, worst_inverse = 0;
      for (int gy = 0; gy <= 10; ++gy) {
        for (int gx = 0; gx <= 10; ++gx) {
          const PointF p{f.width * gx / 10.0, f.height * gy / 10.0};
          const PointF mine = lens.Distort(p), theirs = forward.Apply(p);
          worst_forward = std::max(worst_forward, std::hypot(mine.x - theirs.x, mine.y - theirs.y));
          // The inverse against lensfun's reverse mode, and as the exact way back.
          const auto u = lens.Undistort(p);
          ASSERT_TRUE(u.has_value()) << p.x << "," << p.y;
          // lensfun's reverse mode stops after a few Newton steps in single
          // precision: agreement is asked for as far as its answer maps back.
          const PointF lf_u = back.Apply(p), lf_back = forward.Apply(lf_u);
          const double lf_miss = std::hypot(lf_back.x - p.x, lf_back.y - p.y);
          worst_inverse = std::max(worst_inverse,
                                   std::hypot(u->x - lf_u.x, u->y - lf_u.y) - 1.5 * lf_miss);
          const PointF again = lens.Distort(*u);
          EXPECT_NEAR(again.x, p.x, 1e-6);
          EXPECT_NEAR(again.y, p.y, 1e-6);
        }
      }
      // lensfun works in single precision: 0.0005 px at 6000.
      EXPECT_LT(worst_forward, 0.01);
      EXPECT_LT(worst_inverse, 0.01);
    }
  }
}

TEST(LensModel, DerivativeIsTheMappingsOwn) {
  for (const LensCase& c : kLenses) {
    const LensDistortion lens({c.kind, c.k}, LensfunFrame(6000, 4000));
    for (const PointF p : {PointF{3000, 2000}, PointF{100, 50}, PointF{5900, 3000}, PointF{2500, 3990}}) {
      const Jacobian j = lens.Derivative(p);
      constexpr double h = 1e-3;
      const PointF xp = lens.Distort({p.x + h, p.y}), xm = lens.Distort({p.x - h, p.y});
      const PointF yp = lens.Distort({p.x, p.y + h}), ym = lens.Distort({p.x, p.y - h});
      EXPECT_NEAR(j.a, (xp.x - xm.x) / (2 * h), 1e-6) << c.name;
      EXPECT_NEAR(j.c, (xp.y - xm.y) / (2 * h), 1e-6) << c.name;
      EXPECT_NEAR(j.b, (yp.x - ym.x) / (2 * h), 1e-6) << c.name;
      EXPECT_NEAR(j.d, (yp.y - ym.y) / (2 * h), 1e-6) << c.name;
    }
  }
  // The division model, whose forward mapping is itself an inversion.
  const LensDistortion div({LensModelKind::kDivision, {-0.05, 0.004, 0}}, LensfunFrame(600, 400));
  const PointF p{40, 30};
  const Jacobian j = div.Derivative(p);
  const PointF xp = div.Distort({p.x + 1e-4, p.y}), xm = div.Distort({p.x - 1e-4, p.y});
  EXPECT_NEAR(j.a, (xp.x - xm.x) / 2e-4, 1e-6);
  EXPECT_NEAR(j.c, (xp.y - xm.y) / 2e-4, 1e-6);
}

TEST(LensModel, ACornerBeyondWhereTheModelFoldsIsNamed) {
  // Strong barrel: r_d = r_u (1.3 - 0.3 r_u^2) stops growing at r_u = 1.2,
  // r_d = 1.04: 2080 px out on a 6000 x 4000 picture.
  const LensDistortion lens({LensModelKind::kPoly3, {0.3 * -1, 0, 0}}, LensfunFrame(6000, 4000));
  EXPECT_NEAR(lens.undistorted_limit(), std::sqrt(1.3 / 0.9), 1e-6);
  EXPECT_FALSE(lens.Undistort({100, 100}).has_value());
  EXPECT_TRUE(lens.Undistort({3000, 2000}).has_value());
  std::string why;
  const Quad q{{PointF{2000, 1500}, PointF{4000, 1500}, PointF{5990, 3990}, PointF{2000, 2500}}};
  EXPECT_FALSE(UndistortQuad(lens, q, &why).has_value());
  EXPECT_NE(why.find("corner P3 (5990.0, 3990.0)"), std::string::npos) << why;
  EXPECT_NE(why.find("outside the lens model's domain"), std::string::npos) << why;
}

}  // namespace
}  // namespace texcut
