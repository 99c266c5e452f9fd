#include "finish/even_light.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "base/worker_pool.h"
#include "finish/finishing.h"
#include "finish/median3.h"

namespace texcut {
namespace {

constexpr int kSide = 128;

// A surface with fine detail at every pixel: log albedo spread ~0.25, in
// grains of one to three pixels, the same for every run.
float Grain(int x, int y, int c) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                    static_cast<std::uint32_t>(c + 1) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  const float noise = static_cast<float>(h & 0xFFFF) / 65535.0f - 0.5f;
  const float grain = 0.5f + 0.25f * std::sin(0.9f * x + 0.3f * c) * std::sin(0.7f * y);
  return std::exp(0.4f * noise) * grain * (c == 0 ? 0.5f : c == 1 ? 0.4f : 0.3f);
}

LinearTexture Albedo(const std::function<float(int, int)>& own = {}) {
  LinearTexture t(kSide, kSide);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) t.at(c, x, y) = Grain(x, y, c) * (own ? own(x, y) : 1.0f);
  return t;
}

using Light = std::function<float(double u, double v, int c)>;

LinearTexture Lit(const LinearTexture& albedo, const Light& light) {
  LinearTexture t = albedo;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        t.at(c, x, y) *= light((x + 0.5) / kSide, (y + 0.5) / kSide, c);
  return t;
}

// How far the result is from a constant multiple of the albedo: the spread
// of log(result / albedo) over the texture, per channel, the largest.
double LightLeft(const LinearTexture& albedo, const LinearTexture& result) {
  double worst = 0;
  for (int c = 0; c < 3; ++c) {
    double sum = 0, sq = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const double d = std::log(result.at(c, x, y) / albedo.at(c, x, y));
        sum += d;
        sq += d * d;
      }
    const double n = kSide * kSide, mean = sum / n;
    worst = std::max(worst, std::sqrt(sq / n - mean * mean));
  }
  return worst;
}

// The spread of log luminance less its 3 x 3 mean: the fine detail.
double Detail(const LinearTexture& t) {
  const auto luma = [&](int x, int y) {
    return std::log(0.2126 * t.at(0, x, y) + 0.7152 * t.at(1, x, y) + 0.0722 * t.at(2, x, y));
  };
  double sq = 0;
  int n = 0;
  for (int y = 1; y < kSide - 1; ++y)
    for (int x = 1; x < kSide - 1; ++x) {
      double m = 0;
      for (int v = -1; v <= 1; ++v)
        for (int u = -1; u <= 1; ++u) m += luma(x + u, y + v) / 9;
      sq += std::pow(luma(x, y) - m, 2);
      ++n;
    }
  return std::sqrt(sq / n);
}

LinearTexture Flattened(LinearTexture t, LightMode mode = LightMode::kFlat) {
  EvenLight(t, mode, DefaultLightScale(t.width(), t.height()));
  return t;
}

TEST(EvenLight, TakesOutLargeScaleLightAndKeepsTheFineDetail) {
  struct Case {
    const char* name;
    Light light;
    double left;    // at most this much of the log light's spread stays
    double detail;  // the fine detail's contrast kept within this
  } cases[] = {
      {"gradient", [](double u, double v, int) { return static_cast<float>(std::exp(-1.4 * (0.6 * u + 0.4 * v))); }, 0.01, 0.01},
      {"vignette", [](double u, double v, int) {
         const double r2 = ((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5)) / 0.5;
         return static_cast<float>(std::pow(1 / (1 + 0.8 * r2), 2));
       }, 0.03, 0.01},
      {"soft shadow", [](double u, double v, int) {
         return static_cast<float>(1 - 0.6 * std::exp(-((u - 0.4) * (u - 0.4) + (v - 0.6) * (v - 0.6)) / 0.05));
       }, 0.07, 0.01},
      // What stays of a hard edge is a seam a few pixels wide along it,
      // which the 3 x 3 detail measure sees.
      {"hard shadow", [](double u, double v, int) { return u * 0.8 + v * 0.6 < 0.75 ? 0.35f : 1.0f; }, 0.12, 0.025},
  };
  const LinearTexture albedo = Albedo();
  for (const Case& c : cases) {
    const LinearTexture lit = Lit(albedo, c.light);
    const double before = LightLeft(albedo, lit);
    const LinearTexture flat = Flattened(lit);
    EXPECT_LT(LightLeft(albedo, flat), c.left) << c.name << " (lit: " << before << ")";
    EXPECT_GT(before, 2.5 * c.left) << c.name << ": a case that tests nothing";
    EXPECT_NEAR(Detail(flat) / Detail(albedo), 1.0, c.detail) << c.name;
  }
}

TEST(EvenLight, AHardShadowOnASmoothSurfaceLeavesLittleLineAlongItsEdge) {
  // Grain of half the test surface's contrast (in log) under a sharp
  // shadow's edge, straight and curved. The light follows the edge through
  // a guide less the finest grain, in passes, so little of its step stays
  // as a line for the fine detail to see, and the grain beside the edge is
  // not taken into the light. (One pass from the texture itself left 5.2
  // and 7.1 % more fine detail; a part of the line still stays along the
  // curve.)
  const LinearTexture albedo = Albedo();
  LinearTexture smooth = albedo;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        smooth.at(c, x, y) = static_cast<float>(0.4 * std::sqrt(albedo.at(c, x, y) / 0.4));
  const struct {
    Light light;
    double detail;
  } edges[] = {
      {[](double u, double v, int) { return u * 0.8 + v * 0.6 < 0.75 ? 0.35f : 1.0f; }, 0.04},
      {[](double u, double v, int) { return (u - 0.2) * (u - 0.2) + (v - 0.1) * (v - 0.1) < 0.4 ? 0.4f : 1.0f; },
       0.065},
  };
  for (const auto& edge : edges) {
    const LinearTexture flat = Flattened(Lit(smooth, edge.light));
    EXPECT_NEAR(Detail(flat) / Detail(smooth), 1.0, edge.detail);
  }
}

TEST(EvenLight, TheGuidesMedianIsTheMedianOfEachNeighbourhood) {
  // Against sorting each 3 x 3 neighbourhood, the border's taken from the
  // nearest pixels inside, on planes of one, two and more rows and columns.
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{2, 5}, std::pair{7, 1}, std::pair{13, 9}}) {
    Plane in(w, h);
    for (int i = 0; i < w * h; ++i) in.values[i] = Grain(i % 7, i / 7, i % 3);
    const Plane out = Median3(in);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::vector<float> window;
        for (int v = -1; v <= 1; ++v)
          for (int u = -1; u <= 1; ++u) window.push_back(in.at(std::clamp(x + u, 0, w - 1), std::clamp(y + v, 0, h - 1)));
        std::sort(window.begin(), window.end());
        EXPECT_EQ(out.at(x, y), window[4]) << w << "x" << h << " at " << x << "," << y;
      }
  }
}

TEST(EvenLight, KeepsAStainUnderAGradient) {
  // A dark stain a tenth of the side across is the surface's own.
  const auto stain = [](int x, int y) {
    return std::hypot(x - 80.0, y - 50.0) < 7 ? 0.4f : 1.0f;
  };
  const LinearTexture albedo = Albedo(stain);
  const LinearTexture flat = Flattened(Lit(albedo, [](double u, double, int) {
    return static_cast<float>(std::exp(-1.2 * u));
  }));
  const auto contrast = [&](const LinearTexture& t) {
    double in = 0, out = 0;
    int ni = 0, no = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const double r = std::hypot(x - 80.0, y - 50.0);
        const double l = std::log(t.at(1, x, y) / Grain(x, y, 1));
        if (r < 5) { in += l; ++ni; }
        if (r > 10 && r < 20) { out += l; ++no; }
      }
    return out / no - in / ni;
  };
  EXPECT_NEAR(contrast(flat), contrast(albedo), 0.1 * contrast(albedo));
  EXPECT_LT(LightLeft(albedo, flat), 0.03);
}

TEST(EvenLight, KeepsTheSurfacesOwnBroadVariationWhereItGoesWithAChangeOfColour) {
  // Broad reddish patches of the surface, wider than the light scale, with
  // the blue alike everywhere (iron-stained sand): a light would have dimmed
  // the blue too, so they stay, under every light, in both modes.
  LinearTexture albedo = Albedo();
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const double u = (x + 0.5) / kSide, v = (y + 0.5) / kSide;
      const double patch = std::exp(-(std::pow(u - 0.3, 2) + std::pow(v - 0.35, 2)) / 0.06) +
                           0.8 * std::exp(-(std::pow(u - 0.75, 2) + std::pow(v - 0.7, 2)) / 0.04);
      albedo.at(0, x, y) *= static_cast<float>(std::exp(0.7 * patch));
      albedo.at(1, x, y) *= static_cast<float>(std::exp(0.35 * patch));
    }
  // The patches swing red by 0.7 in log; taken for light, they go from
  // every channel and leave some 0.1 (0.12 with the shadow's own rest).
  const struct {
    const char* name;
    Light light;
    double left;
  } cases[] = {
      {"unlit", [](double, double, int) { return 1.0f; }, 0.06},
      {"gradient", [](double u, double v, int) { return static_cast<float>(std::exp(-1.4 * (0.6 * u + 0.4 * v))); }, 0.06},
      {"soft shadow", [](double u, double v, int) {
         return static_cast<float>(1 - 0.6 * std::exp(-((u - 0.4) * (u - 0.4) + (v - 0.6) * (v - 0.6)) / 0.05));
       }, 0.085},
  };
  for (const LightMode mode : {LightMode::kFlat, LightMode::kKeepColour}) {
    for (const auto& c : cases) {
      EXPECT_LT(LightLeft(albedo, Flattened(Lit(albedo, c.light), mode)), c.left)
          << c.name << (mode == LightMode::kFlat ? " flat" : " keep-colour");
    }
  }
}

TEST(EvenLight, FlatTakesAVaryingCastOutAndKeepColourLeavesTheColours) {
  const LinearTexture albedo = Albedo();
  // Warm on the left, blue on the right.
  const LinearTexture lit = Lit(albedo, [](double u, double, int c) {
    const double k[3][2] = {{1.0, 0.5}, {0.9, 0.8}, {0.5, 1.0}};
    return static_cast<float>(k[c][0] + (k[c][1] - k[c][0]) * u);
  });
  // The red : blue balance from the left quarter to the right one.
  const auto swing = [&](const LinearTexture& t) {
    double left = 0, right = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide / 4; ++x) {
        left += std::log(t.at(0, x, y) / t.at(2, x, y) / (albedo.at(0, x, y) / albedo.at(2, x, y)));
        const int xr = kSide - 1 - x;
        right += std::log(t.at(0, xr, y) / t.at(2, xr, y) / (albedo.at(0, xr, y) / albedo.at(2, xr, y)));
      }
    return (left - right) / (kSide * kSide / 4);
  };
  ASSERT_GT(swing(lit), 1.0);
  EXPECT_LT(std::abs(swing(Flattened(lit, LightMode::kFlat))), 0.05);
  const LinearTexture kept = Flattened(lit, LightMode::kKeepColour);
  EXPECT_NEAR(swing(kept), swing(lit), 1e-3);
  // keep-colour scales the three channels of a pixel alike.
  for (int y = 0; y < kSide; y += 7)
    for (int x = 0; x < kSide; x += 5) {
      EXPECT_NEAR(kept.at(0, x, y) / kept.at(1, x, y), lit.at(0, x, y) / lit.at(1, x, y), 1e-4);
    }
}

TEST(EvenLight, GivesTheSameValuesOnAnyNumberOfThreads) {
  const LinearTexture lit = Lit(Albedo(), [](double u, double v, int c) {
    return u * 0.8 + v * 0.6 < 0.7 ? 0.4f : 1.0f - 0.1f * c;
  });
  std::optional<LinearTexture> first;
  for (int threads : {1, 3, 8}) {
    WorkerPool pool(threads);
    const LinearTexture flat = Flattened(lit);
    if (!first) {
      first = flat;
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(std::memcmp(flat.plane(c), first->plane(c), flat.pixels() * sizeof(float)), 0)
          << threads << " threads, channel " << c;
    }
  }
}

TEST(EvenLight, RefusesATextureTooSmallAndOffersAScaleFromItsSize) {
  EXPECT_EQ(CheckEvenLight(8, 8), std::nullopt);
  for (auto [w, h] : {std::pair{7, 100}, std::pair{100, 7}, std::pair{1, 1}}) {
    const auto why = CheckEvenLight(w, h);
    ASSERT_TRUE(why) << w << "x" << h;
    EXPECT_NE(why->find("at least 8x8"), std::string::npos) << *why;
  }
  EXPECT_EQ(DefaultLightScale(2048, 1024), 256);
  EXPECT_EQ(DefaultLightScale(8, 8), kMinLightScale);
  FinishOptions light{LightMode::kFlat, 0};
  EXPECT_TRUE(CheckFinishing(light, 4, 64));
  EXPECT_FALSE(CheckFinishing(FinishOptions{}, 4, 64));
}

TEST(Finishing, WithoutAStepGivesTheBytesBackAndLightModesReadAsWritten) {
  auto image = RectifiedImage::Create(16, 9);
  ASSERT_TRUE(image);
  for (std::int32_t y = 0; y < 9; ++y)
    for (std::int32_t x = 0; x < 16; ++x) image->row(y)[x] = static_cast<std::uint32_t>(x * 4099 + y * 77777) & 0xFFFFFFu;
  const auto same = FinishImage(*image, FinishOptions{});
  ASSERT_TRUE(same);
  for (std::int32_t y = 0; y < 9; ++y) EXPECT_EQ(std::memcmp(same->row(y), image->row(y), 16 * 4), 0);
  for (LightMode m : {LightMode::kAsShot, LightMode::kFlat, LightMode::kKeepColour}) {
    EXPECT_EQ(ParseLightMode(LightModeName(m)), m);
  }
  EXPECT_EQ(ParseLightMode("Flat"), std::nullopt);
}

}  // namespace
}  // namespace texcut
