#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "rectify/aspect.h"
#include "rectify/homography.h"

namespace texcut {
namespace {

// Focal lengths in pixels for a 35 mm equivalent focal length, on a picture
// of the given diagonal (a full frame's is 43.27 mm).
double Focal(double millimetres, double width, double height) {
  return millimetres / 43.27 * std::hypot(width, height);
}

struct Camera {
  double millimetres;  // 35 mm equivalent
  double width, height;
  double focal() const { return Focal(millimetres, width, height); }
};

// Where the rectangle stands: spun in its own plane, then turned by pitch
// (about the picture's horizontal), yaw (about its vertical) and roll (about
// the line of sight), in degrees; its centre seen at the picture's centre moved by shift_x, shift_y
// (fractions of the picture), at a distance where it would span `fill` of
// the picture's shorter side head-on.
struct Pose {
  double yaw = 0, pitch = 0, roll = 0;
  double shift_x = 0, shift_y = 0;
  double fill = 0.6;
  double spin = 0;
};

struct Vec {
  double x, y, z;
};

Vec Turn(Vec v, const Pose& pose) {
  const double deg = std::numbers::pi / 180;
  const double cs = std::cos(pose.spin * deg), ss = std::sin(pose.spin * deg);
  v = {cs * v.x - ss * v.y, ss * v.x + cs * v.y, v.z};
  const double cp = std::cos(pose.pitch * deg), sp = std::sin(pose.pitch * deg);
  v = {v.x, cp * v.y - sp * v.z, sp * v.y + cp * v.z};
  const double cy = std::cos(pose.yaw * deg), sy = std::sin(pose.yaw * deg);
  v = {cy * v.x + sy * v.z, v.y, -sy * v.x + cy * v.z};
  const double cr = std::cos(pose.roll * deg), sr = std::sin(pose.roll * deg);
  return {cr * v.x - sr * v.y, sr * v.x + cr * v.y, v.z};
}

// A pinhole photograph of an aspect x 1 rectangle: x to the right, y down
// like picture rows, z away from the camera, principal point at the centre.
Quad Photograph(double aspect, const Pose& pose, const Camera& camera) {
  const double f = camera.focal();
  const double distance = f * std::max(aspect, 1.0) / (pose.fill * std::min(camera.width, camera.height));
  const Vec centre{pose.shift_x * camera.width / f * distance,
                   pose.shift_y * camera.height / f * distance, distance};
  const double hw = aspect / 2, hh = 0.5;
  const Vec corners[] = {{-hw, -hh, 0}, {hw, -hh, 0}, {hw, hh, 0}, {-hw, hh, 0}};
  Quad quad;
  for (int i = 0; i < 4; ++i) {
    const Vec v = Turn(corners[i], pose);
    const double x = v.x + centre.x, y = v.y + centre.y, z = v.z + centre.z;
    EXPECT_GT(z, 0) << "corner behind the camera";
    quad.p[i] = {f * x / z + camera.width / 2, f * y / z + camera.height / 2};
  }
  return quad;
}

// Corners as a user marks them: on the nearest whole pixel, off by up to
// half a pixel either way.
Quad Marked(Quad quad) {
  for (PointF& p : quad.p) p = {std::round(p.x), std::round(p.y)};
  return quad;
}

double MeanSides(const Quad& q) {
  const auto d = [](PointF a, PointF b) { return std::hypot(b.x - a.x, b.y - a.y); };
  return (d(q.p[0], q.p[1]) + d(q.p[3], q.p[2])) / (d(q.p[0], q.p[3]) + d(q.p[1], q.p[2]));
}

double RelativeError(double value, double truth) { return std::abs(value / truth - 1); }

const Camera kPhone{26, 4000, 3000};
const Camera kPhoneUpright{26, 3000, 4000};
const Camera kWide{24, 3000, 4000};
const Camera k35{35, 4000, 3000};
const Camera kNormal{50, 4000, 3000};
const Camera kPortrait{85, 3000, 4000};

struct View {
  double aspect;
  Pose pose;
  Camera camera;
};

// Tilts (the angle between the surface's normal and the line of sight) from
// 10 to 70 degrees, turned both ways so that both pairs of sides converge.
const View kTiltedViews[] = {
    {1.5, {8, 6, 0}, kPhone},                         // 10 degrees
    {0.5, {-6, 8, 5, 0.1, -0.05}, kNormal},           // 10
    {2, {15, -12, 0, -0.15, 0.1}, kPhoneUpright},     // 19
    {3, {-25, 20, -3}, k35},                          // 32
    {1, {30, 30, 0, 0.1, 0.1}, kPortrait},            // 41
    {0.75, {-40, -25, 10, -0.1, 0.05, 0.5}, kWide},   // 46
    {2, {45, -35, 0}, kPhone},                        // 55
    {1.25, {-50, 45, 2, 0.05, -0.1, 0.5}, kPhoneUpright},  // 63
    {0.6, {55, 40, -8}, kNormal},                     // 64
    {2.5, {20, 67, 0, 0, 0, 0.5}, kPhone},            // 69
    {1.33, {-60, -45, 0}, k35},                       // 69
};

TEST(EstimateAspect, ExactCornersOfTiltedViewsGiveTheAspectAndFocalLength) {
  for (const View& v : kTiltedViews) {
    SCOPED_TRACE(testing::Message() << "aspect " << v.aspect << " yaw " << v.pose.yaw << " pitch "
                                    << v.pose.pitch << " lens " << v.camera.millimetres << " mm");
    const Quad quad = Photograph(v.aspect, v.pose, v.camera);
    const AspectEstimate e = EstimateAspect(quad, v.camera.width, v.camera.height);
    ASSERT_FALSE(e.fell_back) << e.reason;
    EXPECT_TRUE(e.reason.empty());
    EXPECT_LT(RelativeError(e.aspect, v.aspect), 1e-9);
    ASSERT_TRUE(e.focal_length);
    EXPECT_LT(RelativeError(*e.focal_length, v.camera.focal()), 1e-9);
  }
}

TEST(EstimateAspect, CornersOnWholePixelsOfTiltedViewsGiveTheAspectWithinOnePercent) {
  for (const View& v : kTiltedViews) {
    SCOPED_TRACE(testing::Message() << "aspect " << v.aspect << " yaw " << v.pose.yaw << " pitch "
                                    << v.pose.pitch << " lens " << v.camera.millimetres << " mm");
    const Quad quad = Marked(Photograph(v.aspect, v.pose, v.camera));
    const AspectEstimate e = EstimateAspect(quad, v.camera.width, v.camera.height);
    ASSERT_FALSE(e.fell_back) << e.reason;
    EXPECT_LT(RelativeError(e.aspect, v.aspect), 0.01);
    ASSERT_TRUE(e.focal_length);
    EXPECT_LT(RelativeError(*e.focal_length, v.camera.focal()), 0.04);
  }
}

// The same surface mirrored, or with its corners named from another one,
// is the same rectangle: the numbering of the corners must not leak in.
TEST(EstimateAspect, MirroringThePictureOrTurningTheCornerNamesKeepsTheRectangle) {
  for (const View& v : kTiltedViews) {
    const Quad quad = Photograph(v.aspect, v.pose, v.camera);
    const auto [p1, p2, p3, p4] = quad.p;
    const auto mirror = [&](PointF p) { return PointF{v.camera.width - p.x, p.y}; };
    const Quad mirrored{{mirror(p2), mirror(p1), mirror(p4), mirror(p3)}};
    const Quad mirrored_winding{{mirror(p1), mirror(p2), mirror(p3), mirror(p4)}};
    const Quad quarter_turn{{p2, p3, p4, p1}};  // the right side named the top
    const struct {
      const char* name;
      Quad quad;
      double aspect;
    } variants[] = {{"mirrored", mirrored, v.aspect},
                    {"mirrored, corners wound the other way", mirrored_winding, v.aspect},
                    {"quarter turn", quarter_turn, 1 / v.aspect}};
    for (const auto& variant : variants) {
      SCOPED_TRACE(testing::Message() << variant.name << ", aspect " << v.aspect << " yaw "
                                      << v.pose.yaw << " pitch " << v.pose.pitch);
      const AspectEstimate e = EstimateAspect(variant.quad, v.camera.width, v.camera.height);
      ASSERT_FALSE(e.fell_back) << e.reason;
      EXPECT_LT(RelativeError(e.aspect, variant.aspect), 1e-9);
      ASSERT_TRUE(e.focal_length);
      EXPECT_LT(RelativeError(*e.focal_length, v.camera.focal()), 1e-9);
    }
  }
}

TEST(EstimateAspect, HeadOnNearlyHeadOnAndOneAxisViewsFallBackToTheMeanSides) {
  const struct {
    const char* name;
    View view;
    bool marked;         // corners on whole pixels
    const char* reason;  // part of it
  } cases[] = {
      {"head-on", {1.5, {0, 0, 0}, kPhone}, false, "head-on"},
      {"head-on, rolled", {0.5, {0, 0, 20, 0.1, 0.1}, kNormal}, false, "head-on"},
      {"head-on, marked", {2, {0, 0, 7}, kPhoneUpright}, true, "head-on"},
      {"half a degree", {1.5, {0.4, 0.3, 0}, kPhone}, false, "perspective"},
      // Corners this far apart pin the aspect to 0.03 %, but the sides are
      // already within half a percent of it and the focal length is loose.
      {"one degree, filling the picture", {1.5, {0.8, 0.6, 0, 0, 0, 0.9}, kPhone}, false, "perspective"},
      {"three degrees, filling the picture", {0.7, {-1.5, 2.6, 0, 0, 0, 0.9}, kNormal}, false,
       "perspective"},
      {"one degree, marked", {1, {0.7, -0.7, 3}, kPortrait}, true, ""},
      {"two degrees", {3, {1.5, 1.3, 0}, k35}, false, "perspective"},
      {"yaw only: the vertical sides stay parallel", {1.5, {35, 0, 0, 0.1, 0}, kPhone}, false,
       "one pair of sides looks parallel"},
      {"pitch only, rolled", {0.8, {0, -50, 15}, kNormal}, false, "one pair of sides looks parallel"},
      // A small quad at a slight tilt: half-pixel marks would move the camera
      // model's answer by 0.9 %, about as far as it departs from the sides'
      // (1 %), so the sides, which need no camera, are kept.
      {"small and slight", {1, {10, 6, 0, 0, 0, 0.1}, kNormal}, false, "perspective"},
      // A square turned about its diagonal: the outline is symmetric about
      // the picture's diagonal, so the sides are exact, whatever the tilt,
      // and the camera model, good to 0.7 % here, cannot do better.
      {"square turned about its diagonal", {1, {0, 40, 45, 0, 0, 0.25, -45}, kPortrait}, false,
       "agree"},
      {"yaw only, marked", {2, {40, 0, 0}, kPhoneUpright}, true, ""},
      // Fits needing a lens no camera has: the corners are off, not the lens.
      {"a 6 mm lens", {1.5, {30, 25, 0}, {6, 4000, 3000}}, false, "focal length"},
      {"a 2000 mm lens", {1.5, {50, 40, 0}, {2000, 4000, 3000}}, false, "focal length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const View& v = c.view;
    Quad quad = Photograph(v.aspect, v.pose, v.camera);
    if (c.marked) quad = Marked(quad);
    const AspectEstimate e = EstimateAspect(quad, v.camera.width, v.camera.height);
    EXPECT_TRUE(e.fell_back);
    EXPECT_NE(e.reason.find(c.reason), std::string::npos) << e.reason;
    EXPECT_FALSE(e.reason.empty());
    EXPECT_DOUBLE_EQ(e.aspect, MeanSides(quad));
    EXPECT_FALSE(e.focal_length);
  }
}

// A small quad seen steeply through a long lens: the focal length is loose at
// half-pixel precision, but the camera model's aspect is still far closer
// than the sides', which are foreshortened by a sixth.
TEST(EstimateAspect, ASmallSteepQuadKeepsTheCameraAspectWithoutItsLooseFocalLength) {
  const View v{1.5, {45, 35, 0, 0.1, 0.1, 0.15}, kPortrait};
  const Quad quad = Marked(Photograph(v.aspect, v.pose, v.camera));
  const double sides_error = RelativeError(MeanSides(quad), v.aspect);
  ASSERT_GT(sides_error, 0.15);
  const AspectEstimate e = EstimateAspect(quad, v.camera.width, v.camera.height);
  EXPECT_FALSE(e.fell_back) << e.reason;
  EXPECT_LT(RelativeError(e.aspect, v.aspect), sides_error / 4);
  EXPECT_FALSE(e.focal_length);
}

// Sub-pixel noise on the corners, as the view turns from head-on: wherever
// the answer comes from, it is right to within a percent, and a focal
// length is only given when it is right to within a few percent.
TEST(EstimateAspect, UnderHalfPixelNoiseWhatIsReturnedIsRight) {
  std::mt19937 rng(20070101);
  const auto noise = [&] { return static_cast<double>(rng()) / 4294967296.0 - 0.5; };
  const Camera cameras[] = {kPhone, kPortrait};
  const double tilts[] = {0, 0.5, 1, 2, 3, 5, 7, 10, 15, 20, 30, 45, 60};
  int camera_model = 0, fell_back = 0;
  for (const Camera& camera : cameras) {
    for (double tilt : tilts) {
      // Turned 30 degrees off the picture's axes so that both pairs converge.
      const View v{1.6, {tilt * 0.5, tilt * 0.866, 4, 0.05, -0.05, 0.6}, camera};
      SCOPED_TRACE(testing::Message() << "tilt " << tilt << " lens " << camera.millimetres);
      const Quad exact = Photograph(v.aspect, v.pose, v.camera);
      for (int trial = 0; trial < 200; ++trial) {
        Quad quad = exact;
        for (PointF& p : quad.p) p = {p.x + noise(), p.y + noise()};
        const AspectEstimate e = EstimateAspect(quad, camera.width, camera.height);
        ++(e.fell_back ? fell_back : camera_model);
        ASSERT_LT(RelativeError(e.aspect, v.aspect), 0.01) << (e.fell_back ? e.reason : "");
        if (e.focal_length) {
          ASSERT_LT(RelativeError(*e.focal_length, camera.focal()), 0.06);
        }
      }
    }
  }
  // Both ways of answering were taken, so both were checked.
  EXPECT_GT(camera_model, 1000);
  EXPECT_GT(fell_back, 600);
}

TEST(EstimateAspect, UnusableInputFallsBackWithoutCrashing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Quad tilted = Photograph(1.5, {30, 20, 0}, kPhone);
  const auto with = [&](int corner, PointF p) {
    Quad q = tilted;
    q.p[corner] = p;
    return q;
  };
  const struct {
    const char* name;
    Quad quad;
    double width, height;
    double aspect;       // 0: the mean sides
    const char* reason;  // part of it
  } cases[] = {
      {"NaN corner", with(1, {nan, 10}), 4000, 3000, 1, "not a finite number"},
      {"infinite corner", with(2, {100, inf}), 4000, 3000, 1, "not a finite number"},
      {"all corners infinite", {{PointF{inf, inf}, {-inf, inf}, {inf, -inf}, {-inf, -inf}}}, 4000, 3000,
       1, "not a finite number"},
      {"one point", {{PointF{5, 5}, {5, 5}, {5, 5}, {5, 5}}}, 4000, 3000, 1, "no area"},
      {"on one line", {{PointF{0, 0}, {10, 0}, {20, 0}, {30, 0}}}, 4000, 3000, 0, "no area"},
      {"crossed", {{tilted.p[0], tilted.p[2], tilted.p[1], tilted.p[3]}}, 4000, 3000, 0, "crosses"},
      {"concave", with(2, {(tilted.p[0].x + tilted.p[1].x + tilted.p[3].x) / 3,
                           (tilted.p[0].y + tilted.p[1].y + tilted.p[3].y) / 3}),
       4000, 3000, 0, "concave"},
      {"no picture size", tilted, 0, 0, 0, "picture size"},
      {"NaN picture size", tilted, nan, 3000, 0, "picture size"},
      {"infinite picture size", tilted, 4000, inf, 0, "picture size"},
      {"huge corners", {{PointF{0, 0}, {1e300, 0}, {1e300, 1e300}, {0, 1e300}}}, 4000, 3000, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AspectEstimate e = EstimateAspect(c.quad, c.width, c.height);
    EXPECT_TRUE(e.fell_back);
    EXPECT_FALSE(e.reason.empty());
    EXPECT_FALSE(e.focal_length);
    EXPECT_DOUBLE_EQ(e.aspect, c.aspect == 0 ? MeanSides(c.quad) : c.aspect);
    EXPECT_NE(e.reason.find(c.reason), std::string::npos) << e.reason;
  }
}

// The least |det J| of the output-to-picture mapping over a W x H output,
// looked for over a grid as well as at the corners.
double LeastCoverage(const Quad& quad, std::int32_t w, std::int32_t h) {
  const auto hom = Homography::RectangleToQuad(w, h, quad);
  EXPECT_TRUE(hom);
  if (!hom) return 0;
  double least = std::numeric_limits<double>::infinity();
  for (int i = 0; i <= 16; ++i) {
    for (int j = 0; j <= 16; ++j) {
      const Jacobian d = hom->Derivative(w * i / 16.0, h * j / 16.0);
      least = std::min(least, std::abs(d.a * d.d - d.b * d.c));
    }
  }
  return least;
}

// The next size up, rounded the way LargestUsefulSize rounds.
OutputSize NextSizeUp(OutputSize size, double aspect) {
  if (aspect >= 1) {
    const std::int32_t h = size.height + 1;
    return {static_cast<std::int32_t>(std::round(h * aspect)), h};
  }
  const std::int32_t w = size.width + 1;
  return {w, static_cast<std::int32_t>(std::round(w / aspect))};
}

TEST(LargestUsefulSize, AHeadOnQuadGivesItsOwnSizeInPicturePixels) {
  const Quad quad{{PointF{100, 200}, {1100, 200}, {1100, 700}, {100, 700}}};
  EXPECT_EQ(LargestUsefulSize(quad, 2), (OutputSize{1000, 500}));
  // A rotated rectangle has the same area everywhere too.
  const Quad turned{{PointF{500, 100}, {1100, 900}, {700, 1200}, {100, 400}}};  // 1000 x 500
  EXPECT_EQ(LargestUsefulSize(turned, 2), (OutputSize{1000, 500}));
}

TEST(LargestUsefulSize, TheWorstCornerCoversOnePicturePixelAndTheNextSizeUpLessThanOne) {
  const struct {
    Quad quad;
    double aspect;
  } cases[] = {
      {Photograph(1.5, {30, 20, 0}, kPhone), 1.5},
      {Photograph(0.5, {-50, 30, 10, 0.1, 0}, kNormal), 0.5},
      {Photograph(3, {60, -40, 0}, kPhoneUpright), 3},
      {Photograph(1, {10, 8, 0, 0, 0, 0.2}, kPortrait), 1},
      {Photograph(2, {70, 10, -5, 0, 0, 0.05}, k35), 2},
      {Photograph(2, {70, 10, -5, 0, 0, 0.05}, k35), 0.7},  // a different aspect than the surface's
      {{{PointF{0, 0}, {40, 3}, {37, 13}, {2, 9}}}, 1.7},
  };
  for (const auto& c : cases) {
    const OutputSize size = LargestUsefulSize(c.quad, c.aspect);
    SCOPED_TRACE(testing::Message() << "aspect " << c.aspect << ": " << size.width << " x "
                                    << size.height);
    ASSERT_GE(size.width, 1);
    ASSERT_GE(size.height, 1);
    // W : H is the aspect, as close as whole pixels allow.
    if (c.aspect >= 1) {
      EXPECT_LE(std::abs(size.width - c.aspect * size.height), 0.5);
    } else {
      EXPECT_LE(std::abs(size.height - size.width / c.aspect), 0.5);
    }
    const double least = LeastCoverage(c.quad, size.width, size.height);
    EXPECT_GE(least, 1 - 1e-9);
    const OutputSize next = NextSizeUp(size, c.aspect);
    EXPECT_LT(least, static_cast<double>(next.width) * next.height / (size.width * size.height));
    EXPECT_LT(LeastCoverage(c.quad, next.width, next.height), 1);
  }
}

TEST(LargestUsefulSize, SidesStayWithinOneAnd16384) {
  const Quad huge{{PointF{0, 0}, {1e6, 0}, {1e6, 1e6}, {0, 1e6}}};
  const Quad tiny{{PointF{0, 0}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}}};
  const Quad flat{{PointF{0, 0}, {10, 0}, {20, 0}, {10, 10}}};
  const Quad broken{{PointF{0, 0}, {10, std::nan("")}, {10, 10}, {0, 10}}};
  const struct {
    const char* name;
    Quad quad;
    double aspect;
    OutputSize size;
  } cases[] = {
      {"huge, square", huge, 1, {kMaxOutputSide, kMaxOutputSide}},
      {"huge, wide", huge, 4, {kMaxOutputSide, kMaxOutputSide / 4}},
      {"huge, tall", huge, 0.25, {kMaxOutputSide / 4, kMaxOutputSide}},
      {"huge, wider than the largest side", huge, 1e5, {kMaxOutputSide, 1}},
      {"tiny", tiny, 1, {1, 1}},
      {"tiny, wide", tiny, 3, {3, 1}},
      {"tiny, tall", tiny, 1 / 3.0, {1, 3}},
      {"three corners on a line", flat, 1, {1, 1}},
      {"a corner not a number", broken, 1, {1, 1}},
      {"aspect zero", huge, 0, {1, 1}},
      {"aspect negative", huge, -2, {1, 1}},
      {"aspect not a number", huge, std::nan(""), {1, 1}},
      {"aspect infinite", huge, std::numeric_limits<double>::infinity(), {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OutputSize size = LargestUsefulSize(c.quad, c.aspect);
    EXPECT_EQ(size, c.size) << size.width << " x " << size.height;
  }
}

}  // namespace
}  // namespace texcut
