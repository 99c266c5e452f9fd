#include "rectify/resampler.h"

#include <algorithm>
#include <cmath>

#include "base/parallel.h"
#include "rectify/footprint.h"
#include "rectify/lanczos_table.h"

namespace texcut {

namespace {

using Kernel = LanczosTable<kRectifyLobes>;

// The range of x for which |a x + b| < lobes, intersected with [lo, hi].
void ClipSpan(double a, double b, double lobes, double& lo, double& hi) {
  if (a == 0) {
    if (!(std::abs(b) < lobes)) hi = lo - 1;
    return;
  }
  double x0 = (-lobes - b) / a, x1 = (lobes - b) / a;
  if (x0 > x1) std::swap(x0, x1);
  lo = std::max(lo, x0);
  hi = std::min(hi, x1);
}

std::uint8_t ToByte(float v) {
  return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

// One output pixel: the kernel-weighted mean of the source pixels under its
// footprint. Pixels outside the source count as black.
std::uint32_t SamplePixel(const RectifySource& s, const Kernel& kernel, const Footprint& fp) {
  const double lobes = Kernel::kLobes;
  const auto j0 = static_cast<std::int64_t>(std::ceil(fp.qy - fp.ry - 0.5));
  const auto j1 = static_cast<std::int64_t>(std::floor(fp.qy + fp.ry - 0.5));
  float sum_w = 0, sum_r = 0, sum_g = 0, sum_b = 0;
  for (std::int64_t j = j0; j <= j1; ++j) {
    const double dy = static_cast<double>(j) + 0.5 - fp.qy;
    // Kernel coordinates along the row: e = a * (dx, dy).
    double lo = -fp.rx, hi = fp.rx;
    ClipSpan(fp.a.a, fp.a.b * dy, lobes, lo, hi);
    ClipSpan(fp.a.c, fp.a.d * dy, lobes, lo, hi);
    if (hi < lo) continue;
    const auto i0 = static_cast<std::int64_t>(std::ceil(fp.qx + lo - 0.5));
    const auto i1 = static_cast<std::int64_t>(std::floor(fp.qx + hi - 0.5));
    const bool row_inside = j >= 0 && j < s.height;
    const std::uint32_t* row = row_inside ? s.pixels + j * s.stride : nullptr;
    for (std::int64_t i = i0; i <= i1; ++i) {
      const double dx = static_cast<double>(i) + 0.5 - fp.qx;
      const float w = kernel(fp.a.a * dx + fp.a.b * dy) * kernel(fp.a.c * dx + fp.a.d * dy);
      sum_w += w;
      if (row_inside && i >= 0 && i < s.width) {
        const std::uint32_t c = row[i];
        sum_r += w * static_cast<float>((c >> 16) & 0xFF);
        sum_g += w * static_cast<float>((c >> 8) & 0xFF);
        sum_b += w * static_cast<float>(c & 0xFF);
      }
    }
  }
  if (!(sum_w > 1e-6f)) return 0;
  const float inv = 1.0f / sum_w;
  return std::uint32_t{ToByte(sum_r * inv)} << 16 | std::uint32_t{ToByte(sum_g * inv)} << 8 |
         ToByte(sum_b * inv);
}

// Output rows from this many pixels on are shared with the second core.
constexpr std::int64_t kParallelPixels = 4096;

}  // namespace

void Rectify(const RectifySource& source, const Homography& output_to_picture,
             RectifiedImage& out) {
  static const Kernel kernel;
  const std::int32_t width = out.width();
  ParallelRange(out.height(), kParallelPixels / width + 1, [&](std::int64_t first, std::int64_t last) {
    Footprint fp;
    for (auto v = static_cast<std::int32_t>(first); v < last; ++v) {
      std::uint32_t* row = out.row(v);
      for (std::int32_t u = 0; u < width; ++u) {
        row[u] = OutputFootprint(output_to_picture, u, v, source.scale, source.left, source.top,
                                 Kernel::kLobes, fp)
                     ? SamplePixel(source, kernel, fp)
                     : 0;
      }
    }
  });
}

int CoarsestSourceScale(const Homography& output_to_picture, std::int32_t width,
                        std::int32_t height, int max_scale, double margin) {
  // The picture's finest step per output pixel, over a grid that includes
  // the output's corner pixels, where a homography's extremes lie.
  constexpr int kGrid = 16;
  double finest = INFINITY;
  for (int gy = 0; gy <= kGrid; ++gy) {
    for (int gx = 0; gx <= kGrid; ++gx) {
      const double u = 0.5 + (width - 1.0) * gx / kGrid, v = 0.5 + (height - 1.0) * gy / kGrid;
      const double s = std::abs(Decompose(output_to_picture.Derivative(u, v)).smaller);
      finest = std::isfinite(s) ? std::min(finest, s) : 0;
    }
  }
  int scale = 1;
  while (scale * 2 <= max_scale && scale * 2 * margin <= finest) scale *= 2;
  return scale;
}

PictureRect NeededPictureRect(const Homography& output_to_picture, std::int32_t width,
                              std::int32_t height, std::int32_t picture_width,
                              std::int32_t picture_height, int scale) {
  // The quad is convex, so the footprints reaching furthest out belong to
  // the output's border pixels; one source pixel more on each side covers
  // rounding.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  auto take = [&](std::int32_t u, std::int32_t v) {
    Footprint fp;
    if (!OutputFootprint(output_to_picture, u, v, scale, 0, 0, kRectifyLobes, fp)) return;
    x0 = std::min(x0, fp.qx - fp.rx - 1);
    x1 = std::max(x1, fp.qx + fp.rx + 1);
    y0 = std::min(y0, fp.qy - fp.ry - 1);
    y1 = std::max(y1, fp.qy + fp.ry + 1);
  };
  for (std::int32_t u = 0; u < width; ++u) {
    take(u, 0);
    take(u, height - 1);
  }
  for (std::int32_t v = 0; v < height; ++v) {
    take(0, v);
    take(width - 1, v);
  }
  PictureRect r;
  if (!(x0 <= x1) || !(y0 <= y1)) return r;
  auto clip = [scale](double v, std::int32_t limit) {
    const double p = std::floor(v) * scale;
    return static_cast<std::int32_t>(std::clamp(p, 0.0, static_cast<double>(limit)));
  };
  r.left = clip(x0, picture_width);
  r.top = clip(y0, picture_height);
  r.right = clip(std::ceil(x1) + 1, picture_width);
  r.bottom = clip(std::ceil(y1) + 1, picture_height);
  return r;
}

}  // namespace texcut
