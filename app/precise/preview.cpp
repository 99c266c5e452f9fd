#include "app/precise/preview.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/lens_cut.h"
#include "rectify/homography.h"
#include "rectify/quad_check.h"
#include "rectify/resampler.h"

namespace texcut {

namespace {

// Two source pixels per preview pixel rather than the saved cut's three: a
// quarter of the taps, so the exact preview follows a release quickly, and
// still well within what a preview's size shows (the preview test holds it
// above 40 dB of the cut from the whole picture).
constexpr ScaleMargins kExactMargins{2.0, 2.0, 2.0};
// Rectify reads levels of at most 1/8, as the JPEG decoder gives them.
constexpr int kCoarsestExactScale = 8;

std::uint32_t Lerp(std::uint32_t a, std::uint32_t b, std::uint32_t t) {  // t in 0..256
  const std::uint32_t rb = ((a & 0xFF00FF) * (256 - t) + (b & 0xFF00FF) * t) >> 8;
  const std::uint32_t g = ((a & 0xFF00) * (256 - t) + (b & 0xFF00) * t) >> 8;
  return (rb & 0xFF00FF) | (g & 0xFF00);
}

// The picture at (x, y), picture coordinates, bilinear between the level's
// pixel centres; black outside the picture.
std::uint32_t Sample(const PyramidLevel& level, double x, double y) {
  const double lx = x / level.scale - 0.5, ly = y / level.scale - 0.5;
  if (!(lx >= -0.5 && ly >= -0.5 && lx < level.width - 0.5 && ly < level.height - 0.5)) return 0;
  const double fx = std::floor(lx), fy = std::floor(ly);
  const std::int32_t x0 = std::clamp(static_cast<std::int32_t>(fx), 0, level.width - 1);
  const std::int32_t y0 = std::clamp(static_cast<std::int32_t>(fy), 0, level.height - 1);
  const std::int32_t x1 = std::min(x0 + 1, level.width - 1);
  const std::int32_t y1 = std::min(y0 + 1, level.height - 1);
  const auto tx = static_cast<std::uint32_t>(std::clamp((lx - fx) * 256, 0.0, 256.0));
  const auto ty = static_cast<std::uint32_t>(std::clamp((ly - fy) * 256, 0.0, 256.0));
  const std::uint32_t* r0 = level.pixels + y0 * level.stride;
  const std::uint32_t* r1 = level.pixels + y1 * level.stride;
  return Lerp(Lerp(r0[x0], r0[x1], tx), Lerp(r1[x0], r1[x1], tx), ty);
}

// Output (u, v) in 0..1 to the picture through the classic two triangles,
// split along the diagonal from P2 to P4.
PointF ClassicMap(const Quad& q, double u, double v) {
  const PointF *a = &q.p[0], *b = &q.p[1], *c = &q.p[3];
  if (u + v > 1) {
    a = &q.p[2];
    b = &q.p[3];
    c = &q.p[1];
    u = 1 - u;
    v = 1 - v;
  }
  return {a->x + u * (b->x - a->x) + v * (c->x - a->x), a->y + u * (b->y - a->y) + v * (c->y - a->y)};
}

void RenderFast(const PicturePyramid& pyramid, const PreviewRequest& r, const Homography* h,
                const LensDistortion* lens, RectifiedImage& out) {
  const std::int32_t w = out.width(), ht = out.height();
  // One level for the whole preview, from the footprint at its centre: a
  // guide while dragging, not the result.
  double footprint = 1;
  if (h) {
    const Jacobian j = h->Derivative(w / 2.0, ht / 2.0);
    footprint = std::sqrt(std::abs(j.a * j.d - j.b * j.c));
    if (lens) {
      const PointF c = h->Map(w / 2.0, ht / 2.0);
      const Jacobian l = lens->Derivative(c);
      footprint *= std::sqrt(std::abs(l.a * l.d - l.b * l.c));
    }
  } else {
    const double qw = std::hypot(r.corners.p[1].x - r.corners.p[0].x, r.corners.p[1].y - r.corners.p[0].y);
    const double qh = std::hypot(r.corners.p[3].x - r.corners.p[0].x, r.corners.p[3].y - r.corners.p[0].y);
    footprint = std::sqrt(qw * qh / (static_cast<double>(w) * ht));
  }
  const PyramidLevel& level = pyramid.LevelFor(std::isfinite(footprint) ? footprint : 1);
  // On the caller's thread alone: a few hundred thousand samples cost less
  // than waking the workers on a busy machine.
  for (std::int32_t v = 0; v < ht; ++v) {
    std::uint32_t* row = out.row(v);
    for (std::int32_t u = 0; u < w; ++u) {
      PointF p = h ? h->Map(u + 0.5, v + 0.5) : ClassicMap(r.corners, (u + 0.5) / w, (v + 0.5) / ht);
      if (lens) p = lens->Distort(p);
      row[u] = Sample(level, p.x, p.y);
    }
  }
}

}  // namespace

OutputSize PreviewSize(OutputSize output, std::int32_t max_side) {
  const double s = std::min(1.0, static_cast<double>(max_side) / std::max(output.width, output.height));
  return {std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(output.width * s))),
          std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(output.height * s)))};
}

std::optional<RectifiedImage> RenderPreview(const PicturePyramid& pyramid,
                                            const PreviewRequest& request) {
  if (CheckQuad(request.corners)) return std::nullopt;
  const OutputSize size = PreviewSize(request.output, request.max_side);
  try {
    auto out = RectifiedImage::Create(size.width, size.height);
    if (!out) return std::nullopt;
    if (request.mapping == Mapping::kClassic) {
      RenderFast(pyramid, request, nullptr, nullptr, *out);
      return out;
    }
    // Through a lens the homography takes the corners straightened.
    Quad quad = request.corners;
    const LensDistortion* lens = request.lens ? &*request.lens : nullptr;
    if (lens) {
      auto pinhole = UndistortQuad(*lens, request.corners, nullptr);
      if (!pinhole) return std::nullopt;
      quad = *pinhole;
    }
    const auto h = Homography::RectangleToQuad(size.width, size.height, quad);
    if (!h) return std::nullopt;
    if (!request.exact) {
      RenderFast(pyramid, request, &*h, lens, *out);
      return out;
    }
    const CutGeometry geometry(*h, request.lens, request.filter);
    int scale = geometry.CoarsestScale(size.width, size.height, kExactMargins);
    scale = std::min(scale, kCoarsestExactScale);
    int k = 0;
    while (k + 1 < pyramid.levels() && pyramid.level(k + 1).scale <= scale) ++k;
    const PyramidLevel& level = pyramid.level(k);
    const RectifySource source{level.pixels, level.width, level.height, level.stride,
                               pyramid.width(), pyramid.height(), level.scale, 0, 0};
    if (!geometry.Rectify(source, *out, nullptr, {})) return std::nullopt;
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace texcut
