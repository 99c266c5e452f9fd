#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "rectify/homography.h"
#include "rectify/lens_fit.h"
#include "rectify/lens_model.h"

namespace texcut {
namespace {

using Segments = std::vector<std::pair<PointF, PointF>>;

// Points along straight lines of the pinhole picture, put where `lens`
// shows them, each off by Gaussian noise of `noise` pixels drawn from `seed`.
std::vector<MarkedLine> DistortedLines(const LensDistortion& lens, const Segments& segments,
                                       int points, double noise = 0, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::normal_distribution<double> off(0.0, noise > 0 ? noise : 1.0);
  std::vector<MarkedLine> lines;
  for (const auto& [a, b] : segments) {
    MarkedLine line;
    for (int i = 0; i < points; ++i) {
      const double t = static_cast<double>(i) / (points - 1);
      PointF p = lens.Distort({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
      if (noise > 0) p = {p.x + off(random), p.y + off(random)};
      line.push_back(p);
    }
    lines.push_back(line);
  }
  return lines;
}

constexpr double kW = 6000, kH = 4000;
// A quad that fills most of the picture, as the usual lines.
const Segments kEdges = {{{500, 300}, {5600, 420}}, {{5600, 420}, {5500, 3700}},
                         {{5500, 3700}, {400, 3600}}, {{400, 3600}, {500, 300}}};

LensFit Fitted(const std::vector<MarkedLine>& lines, double width = kW, double height = kH) {
  auto fit = FitLensFromLines(lines, width, height);
  if (auto* why = std::get_if<std::string>(&fit)) ADD_FAILURE() << *why;
  return std::holds_alternative<LensFit>(fit) ? std::get<LensFit>(fit) : LensFit{};
}

// How far apart the cuts through two lenses take the surface's points, in
// picture pixels: the quad of `edges` as `truth` shows it, undistorted
// through each lens into the homography, and each point of the surface
// mapped through that and its lens; the largest distance on a grid.
double LargestDifference(const LensDistortion& truth, const LensDistortion& other,
                         const Segments& edges = kEdges) {
  Quad shown;
  for (std::size_t i = 0; i < 4; ++i) shown.p[i] = truth.Distort(edges[i].first);
  const auto qa = UndistortQuad(truth, shown, nullptr), qb = UndistortQuad(other, shown, nullptr);
  if (!qa || !qb) return INFINITY;
  const auto ha = Homography::RectangleToQuad(1, 1, *qa), hb = Homography::RectangleToQuad(1, 1, *qb);
  if (!ha || !hb) return INFINITY;
  double largest = 0;
  for (int j = 0; j <= 16; ++j) {
    for (int i = 0; i <= 16; ++i) {
      const PointF a = truth.Distort(ha->Map(i / 16.0, j / 16.0));
      const PointF b = other.Distort(hb->Map(i / 16.0, j / 16.0));
      largest = std::max(largest, std::hypot(a.x - b.x, a.y - b.y));
    }
  }
  return largest;
}

// Fits from 5 clicks an edge off by 0.5 px, one a seed from 1 on: how many
// took the second term, and how far each one's cut is from `truth`'s.
struct NoisyFits {
  int taken = 0;
  std::vector<double> off;
};
NoisyFits FitNoisyClicks(const LensDistortion& truth, unsigned seeds, const Segments& edges = kEdges,
                         double width = kW, double height = kH) {
  NoisyFits fits;
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    const LensFit f = Fitted(DistortedLines(truth, edges, 5, 0.5, seed), width, height);
    fits.taken += f.model.k[1] != 0;
    fits.off.push_back(LargestDifference(truth, LensDistortion(f.model, f.frame), edges));
  }
  return fits;
}

// How far the best one-term model's cut is from `truth`'s: fitted without
// noise from 4 points an edge, too few for the second term.
double OneTermOff(const LensDistortion& truth, const Segments& edges = kEdges, double width = kW,
                  double height = kH) {
  const LensFit one = Fitted(DistortedLines(truth, edges, 4), width, height);
  EXPECT_EQ(one.model.k[1], 0);
  return LargestDifference(truth, LensDistortion(one.model, one.frame), edges);
}

TEST(LensFit, RecoversTheDivisionModelFromTheQuadsEdges) {
  for (const double k1 : {-0.06, -0.02, 0.015}) {
    const LensDistortion truth({LensModelKind::kDivision, {k1, 0, 0}}, LensfunFrame(kW, kH));
    const LensFit f = Fitted(DistortedLines(truth, kEdges, 5));
    EXPECT_EQ(f.model.kind, LensModelKind::kDivision);
    EXPECT_NEAR(f.model.k[0], k1, 1e-6);
    EXPECT_EQ(f.model.k[1], 0);
    ASSERT_EQ(f.bows.size(), 4u);
    for (double bow : f.bows) EXPECT_LT(bow, 1e-3);
  }
  // A second term where long lines of many points pin it down.
  const LensDistortion truth({LensModelKind::kDivision, {-0.05, 0.008, 0}}, LensfunFrame(kW, kH));
  const LensFit f = Fitted(DistortedLines(truth, kEdges, 9));
  EXPECT_NEAR(f.model.k[0], -0.05, 1e-4);
  EXPECT_NEAR(f.model.k[1], 0.008, 1e-4);
}

TEST(LensFit, RecoversBothTermsOfATwoTermLensFromFivePointsAnEdge) {
  // Barrel with pincushion outside (k2 > 0), and the moustache the other
  // way round (k2 < 0, as kit zooms at their widest): the one-term fit
  // leaves bows of a pixel or more on such edges.
  const double cases[][2] = {{-0.05, 0.008}, {-0.04, -0.006}, {0.03, -0.01}, {-0.02, 0.004}};
  for (const auto& [k1, k2] : cases) {
    SCOPED_TRACE(testing::Message() << "k1 " << k1 << " k2 " << k2);
    const LensDistortion truth({LensModelKind::kDivision, {k1, k2, 0}}, LensfunFrame(kW, kH));
    const LensFit f = Fitted(DistortedLines(truth, kEdges, 5));
    EXPECT_NEAR(f.model.k[0], k1, 1e-5);
    EXPECT_NEAR(f.model.k[1], k2, 1e-5);
    for (double bow : f.bows) EXPECT_LT(bow, 1e-3);
  }
}

TEST(LensFit, TakesTheSecondTermForAMoustacheLens) {
  // A kit zoom at its widest (the Sony E PZ 16-50 at 16 mm, lensfun's
  // profile): no division model follows it exactly, and the one-term fit
  // leaves bows of about a pixel on the edges; noise of 0.5 px on 5 clicks
  // an edge must not hide that the second term follows it better (on
  // average over the seeds: the model's limit, not the noise, keeps it
  // pixels off inside the surface, where the edges do not reach).
  // A 4000 x 3000 photo of a wall tilted back by 30 degrees and turned by
  // 15, filling 92 % of the frame's height: the pinhole camera's corners.
  const double w = 4000, h = 3000;
  const Segments edges = {{{1168.7, 639.4}, {3253.0, 509.3}}, {{3253.0, 509.3}, {3333.0, 2880.0}},
                          {{3333.0, 2880.0}, {558.2, 2640.0}}, {{558.2, 2640.0}, {1168.7, 639.4}}};
  const LensDistortion sony({LensModelKind::kPtlens, {0.0219, -0.10642, 0.06233}}, LensfunFrame(w, h, 1.5));
  const NoisyFits fits = FitNoisyClicks(sony, 10, edges, w, h);
  EXPECT_GE(fits.taken, 9);
  double mean = 0;
  for (double off : fits.off) mean += off / static_cast<double>(fits.off.size());
  EXPECT_LT(mean, OneTermOff(sony, edges, w, h));
}

TEST(LensFit, TakesNoSecondTermTheLinesCannotSupport) {
  const LensDistortion two({LensModelKind::kDivision, {-0.04, -0.006, 0}}, LensfunFrame(kW, kH));
  // Short lines: each under half the shorter side (2000 px), all about the
  // edges' middles.
  const Segments short_lines = {{{2200, 300}, {3800, 340}}, {{5600, 1200}, {5570, 2800}},
                                {{3800, 3650}, {2200, 3640}}, {{420, 2800}, {460, 1200}}};
  struct Case {
    const char* what;
    std::vector<MarkedLine> lines;
  } cases[] = {
      {"short lines", DistortedLines(two, short_lines, 7)},
      {"four points an edge", DistortedLines(two, kEdges, 4)},
      {"one long line of five points", [&] {
         auto lines = DistortedLines(two, kEdges, 4);
         lines[0] = DistortedLines(two, {kEdges[0]}, 5)[0];
         return lines;
       }()},
      {"two long lines, too few points beyond their ends",
       DistortedLines(two, {kEdges[0], kEdges[2]}, 5)},
  };
  for (const Case& c : cases) {
    const LensFit f = Fitted(c.lines);
    EXPECT_NE(f.model.k[0], 0) << c.what;
    EXPECT_EQ(f.model.k[1], 0) << c.what;
  }
}

TEST(LensFit, ClicksOffByHalfAPixelFitNearTheirLens) {
  // Through a two-term lens the second term is still taken, and the cut
  // comes out several times nearer the truth's than the best one-term
  // model's. Through a pinhole camera the second term, tested at 5 %, is
  // taken once in 20 at most, and the cut is under a tenth as far from the
  // pinhole cut as a mild barrel's (k1 = -0.01, a long lens's).
  const LensDistortion two({LensModelKind::kDivision, {-0.04, -0.006, 0}}, LensfunFrame(kW, kH));
  const LensDistortion pinhole({LensModelKind::kDivision, {0, 0, 0}}, LensfunFrame(kW, kH));
  const LensDistortion mild({LensModelKind::kDivision, {-0.01, 0, 0}}, LensfunFrame(kW, kH));
  struct Case {
    const char* what;
    const LensDistortion& truth;
    double reference_off;  // how far off a wrong lens is, in picture pixels
    double fraction;       // of that, which no fit may reach
    unsigned seeds;
    int least_taken, most_taken;
  } cases[] = {
      {"two terms", two, OneTermOff(two), 1.0 / 5, 10, 9, 10},
      {"pinhole", pinhole, LargestDifference(pinhole, mild), 1.0 / 10, 20, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_GT(c.reference_off, 5);
    const NoisyFits fits = FitNoisyClicks(c.truth, c.seeds);
    for (double off : fits.off) EXPECT_LT(off, c.reference_off * c.fraction);
    EXPECT_GE(fits.taken, c.least_taken);
    EXPECT_LE(fits.taken, c.most_taken);
  }
}

TEST(LensFit, RefusesAnIllPosedFitWithTheReason) {
  const double w = 6000, h = 4000;
  const LensDistortion barrel({LensModelKind::kDivision, {-0.05, 0, 0}}, LensfunFrame(w, h));
  // Through the centre, lines stay straight whatever the lens.
  const auto radial = DistortedLines(barrel, {{{0, 0}, {6000, 4000}}, {{6000, 0}, {0, 4000}},
                                              {{3000, 100}, {3000, 3900}}}, 6);
  // Bent the other way at each end: no radial model straightens it without
  // folding over within the picture.
  const std::vector<MarkedLine> zigzag = {{{100, 100}, {3000, 1500}, {5900, 100}},
                                          {{100, 3900}, {3000, 2500}, {5900, 3900}}};
  struct Case {
    const char* what;
    std::vector<MarkedLine> lines;
    const char* reason;
  } cases[] = {
      {"no line", {}, "no line was marked"},
      {"a line of two points", {{{0, 0}, {10, 10}}}, "line 1 has 2 points"},
      {"one bending point", {{{100, 100}, {3000, 50}, {5900, 100}}}, "too few points"},
      {"radial lines", radial, "lines through the picture's centre"},
      {"folding", zigzag, "folds over inside the picture"},
  };
  for (const Case& c : cases) {
    const auto fit = FitLensFromLines(c.lines, w, h);
    ASSERT_TRUE(std::holds_alternative<std::string>(fit)) << c.what;
    EXPECT_NE(std::get<std::string>(fit).find(c.reason), std::string::npos)
        << c.what << ": " << std::get<std::string>(fit);
  }
}

}  // namespace
}  // namespace texcut
