#include "rectify/lens_tiles.h"

#include <algorithm>
#include <cmath>

#include "rectify/footprint.h"
#include "rectify/lens_resampler.h"

namespace texcut {

namespace {

bool Finite(PointF p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Where the tile's homography is checked against the true mapping, as
// fractions of its width and height.
constexpr double kChecks[][2] = {{0.5, 0},     {1, 0.5},     {0.5, 1},     {0, 0.5},   {0.5, 0.5},
                                 {0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};

}  // namespace

void AddLensTiles(std::span<const LensMapping> mappings, std::int32_t u0, std::int32_t v0,
                  std::int32_t w, std::int32_t h, std::vector<LensTile>& tiles) {
  std::optional<Homography> homs[3];
  bool close = true, reached = true;
  for (std::size_t k = 0; k < mappings.size(); ++k) {
    const LensMapping& m = mappings[k];
    const Quad corners{{m.Map(u0, v0), m.Map(u0 + w, v0), m.Map(u0 + w, v0 + h), m.Map(u0, v0 + h)}};
    if (Finite(corners.p[0]) && Finite(corners.p[1]) && Finite(corners.p[2]) && Finite(corners.p[3])) {
      homs[k] = Homography::RectangleToQuad(w, h, corners);
    }
    reached = reached && homs[k].has_value();
    close = close && homs[k].has_value();
    for (std::size_t i = 0; close && i < std::size(kChecks); ++i) {
      const double x = kChecks[i][0] * w, y = kChecks[i][1] * h;
      const PointF want = m.Map(u0 + x, v0 + y), got = homs[k]->Map(x, y);
      close = std::hypot(want.x - got.x, want.y - got.y) <= kLensTileTolerance;
    }
  }
  if (close || (w == 1 && h == 1)) {
    // A single pixel keeps its homographies even when they stray: its
    // centre, where it is sampled, lies between checked points; only a
    // pixel the lens does not reach is left black.
    LensTile t{u0, v0, w, h, std::nullopt, {}};
    if (reached && (close || w * h == 1)) {
      t.to_picture = homs[0];
      for (std::size_t k = 1; k < mappings.size(); ++k) t.more[k - 1] = *homs[k];
    }
    tiles.push_back(t);
    return;
  }
  // Halved across its longer side, or both ways when it is about square:
  // the vector code's rows are cheapest long.
  const std::int32_t w0 = w > 1 && 2 * w > h ? w / 2 : w;
  const std::int32_t h0 = h > 1 && 2 * h > w ? h / 2 : h;
  AddLensTiles(mappings, u0, v0, w0, h0, tiles);
  if (w0 < w) AddLensTiles(mappings, u0 + w0, v0, w - w0, h0, tiles);
  if (h0 < h) {
    AddLensTiles(mappings, u0, v0 + h0, w0, h - h0, tiles);
    if (w0 < w) AddLensTiles(mappings, u0 + w0, v0 + h0, w - w0, h - h0, tiles);
  }
}

std::int32_t LensTilesSourceRows(const RectifySource& s, const std::vector<LensTile>& tiles,
                                 int mappings) {
  double lowest = 0;
  for (const LensTile& t : tiles) {
    if (!t.to_picture) continue;
    for (int k = 0; k < mappings; ++k) {
      const Homography& hom = k == 0 ? *t.to_picture : t.more[static_cast<std::size_t>(k - 1)];
      for (const std::int32_t v : {0, t.h - 1}) {
        for (const std::int32_t u : {0, t.w - 1}) {
          Footprint fp;
          if (!OutputFootprint(hom, u, v, s.scale, s.left, s.top, kRectifyLobes, fp)) return s.height;
          lowest = std::max(lowest, fp.qy + fp.ry);
        }
      }
    }
  }
  return static_cast<std::int32_t>(std::clamp(std::ceil(lowest) + 2, 0.0, static_cast<double>(s.height)));
}

}  // namespace texcut
