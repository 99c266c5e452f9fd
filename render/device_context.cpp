#include "render/device_context.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "render/halftone.h"

namespace texcut {
namespace {

__extension__ typedef unsigned __int128 Uint128;

PixelRows RowsOf(const SourceImage& image) {
  return {image.pixels(), image.width(), image.height(), image.width(),
          image.kind() == SourceKind::kIcon};
}

std::int64_t FloorDiv2(std::int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// The largest m >= 0 with m^2 <= v.
std::uint64_t SquareRootFloor(Uint128 v) {
  auto m = static_cast<std::uint64_t>(std::sqrt(static_cast<long double>(v)));
  while (m > 0 && Uint128{m} * m > v) --m;
  while (Uint128{m + 1} * (m + 1) <= v) ++m;
  return m;
}

}  // namespace

Pen DeviceContext::SelectPen(Pen pen) { return std::exchange(pen_, pen); }
Brush DeviceContext::SelectBrush(Brush brush) { return std::exchange(brush_, brush); }
StretchMode DeviceContext::SetStretchMode(StretchMode mode) {
  return std::exchange(stretch_mode_, mode);
}

void DeviceContext::SetPixelV(std::int32_t x, std::int32_t y, ColorRef color) {
  surface_->SetPixel(x, y, color);
}

void DeviceContext::FillRect(const Rect& rect, Brush brush) {
  if (rect.empty()) return;
  surface_->FillRaw(rect, surface_->format().Pack(brush.color));
}

void DeviceContext::Ellipse(const Rect& rect) {
  if (rect.empty()) return;
  // In doubled coordinates the ellipse has its centre at (l + r, t + b) and
  // semi-axes w = r - l and h = b - t; pixel (i, j) has its centre at
  // (2i + 1, 2j + 1) and is inside when X^2 h^2 + Y^2 w^2 <= w^2 h^2.
  const std::int64_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
  const std::uint64_t w = static_cast<std::uint64_t>(r - l);
  const std::uint64_t h = static_cast<std::uint64_t>(b - t);
  const Uint128 w2 = Uint128{w} * w, h2 = Uint128{h} * h;
  // The columns [lo, hi) of row j, empty outside the ellipse's rows.
  struct Span {
    std::int64_t lo = 0, hi = 0;
  };
  auto span = [&](std::int64_t j) -> Span {
    if (j < t || j >= b) return {};
    const std::uint64_t y = static_cast<std::uint64_t>(std::llabs(2 * j + 1 - (t + b)));
    // The largest |X| with X^2 h^2 <= w^2 (h^2 - Y^2); exact in integers.
    const Uint128 room = w2 * (h2 - Uint128{y} * y);
    // m^2 h^2 <= room exactly when m^2 <= floor(room / h^2).
    const std::uint64_t m = SquareRootFloor(room / h2);
    const std::int64_t c = l + r - 1;  // 2i - c = X
    const std::int64_t sm = static_cast<std::int64_t>(m);
    return {-FloorDiv2(-(c - sm)), FloorDiv2(c + sm) + 1};
  };

  const Rect clip = rect.Intersect(surface_->bounds());
  if (clip.empty()) return;
  const PixelFormat f = surface_->format();
  const std::uint32_t pen = f.Pack(pen_.color), brush = f.Pack(brush_.color);
  Span above = span(clip.top - 1), here = span(clip.top);
  for (std::int64_t j = clip.top; j < clip.bottom; ++j) {
    const Span below = span(j + 1);
    // The pixels whose four neighbours are all inside are the brush's; the
    // rest of the row is the outline.
    const std::int64_t in_lo = std::max({above.lo, below.lo, here.lo + 1});
    const std::int64_t in_hi = std::min({above.hi, below.hi, here.hi - 1});
    const auto y = static_cast<std::int32_t>(j);
    auto fill = [&](std::int64_t from, std::int64_t to, std::uint32_t value) {
      from = std::max<std::int64_t>(from, clip.left);
      to = std::min<std::int64_t>(to, clip.right);
      if (from < to) {
        surface_->FillRaw({static_cast<std::int32_t>(from), y, static_cast<std::int32_t>(to), y + 1},
                          value);
      }
    };
    if (in_lo < in_hi) {
      fill(here.lo, in_lo, pen);
      fill(in_lo, in_hi, brush);
      fill(in_hi, here.hi, pen);
    } else {
      fill(here.lo, here.hi, pen);
    }
    above = here;
    here = below;
  }
}

Point DeviceContext::MoveTo(std::int32_t x, std::int32_t y) {
  return std::exchange(position_, Point{x, y});
}

void DeviceContext::LineTo(std::int32_t x, std::int32_t y) {
  const Point from = std::exchange(position_, Point{x, y});
  const std::int64_t dx = std::int64_t{x} - from.x, dy = std::int64_t{y} - from.y;
  const bool x_major = std::llabs(dx) >= std::llabs(dy);
  // Step k (0 <= k < n) moves k along the major axis and
  // round(k * minor / major), halves away from the start, along the minor.
  const std::int64_t major = std::llabs(x_major ? dx : dy);
  const std::int64_t minor = std::llabs(x_major ? dy : dx);
  if (major == 0) return;
  const std::int64_t major_start = x_major ? from.x : from.y;
  const std::int64_t minor_start = x_major ? from.y : from.x;
  const std::int64_t major_step = (x_major ? dx : dy) < 0 ? -1 : 1;
  const std::int64_t minor_step = (x_major ? dy : dx) < 0 ? -1 : 1;
  const std::int64_t major_size = x_major ? surface_->width() : surface_->height();
  const std::int64_t minor_size = x_major ? surface_->height() : surface_->width();

  // Only the steps whose major coordinate lies on the surface are walked.
  std::int64_t k_begin = 0, k_end = major;
  if (major_step > 0) {
    k_begin = std::max(k_begin, -major_start);
    k_end = std::min(k_end, major_size - major_start);
  } else {
    k_begin = std::max(k_begin, major_start - major_size + 1);
    k_end = std::min(k_end, major_start + 1);
  }
  if (k_begin >= k_end) return;
  const std::uint32_t value = surface_->format().Pack(pen_.color);
  // offset = floor((2 k minor + major) / (2 major)), kept as quotient and
  // remainder from the first step on.
  const std::int64_t den = 2 * major;
  const Uint128 num = Uint128{static_cast<std::uint64_t>(k_begin)} * (2 * minor) + major;
  std::int64_t offset = static_cast<std::int64_t>(num / den);
  std::int64_t rest = static_cast<std::int64_t>(num % den);
  for (std::int64_t k = k_begin; k < k_end; ++k) {
    const std::int64_t a = major_start + major_step * k;
    const std::int64_t m = minor_start + minor_step * offset;
    if (m >= 0 && m < minor_size) {
      const auto px = static_cast<std::int32_t>(x_major ? a : m);
      const auto py = static_cast<std::int32_t>(x_major ? m : a);
      surface_->WriteRaw(px, py, value);
    }
    rest += 2 * minor;
    if (rest >= den) {
      rest -= den;
      ++offset;
    }
  }
}

bool DeviceContext::BitBlt(const SourceImage& image, std::int32_t x, std::int32_t y) {
  if (image.kind() != SourceKind::kBitmap) return false;
  CopyPixelRows(RowsOf(image), *surface_, x, y);
  return true;
}

bool DeviceContext::StretchBlt(const SourceImage& image, std::int32_t x, std::int32_t y,
                               std::int32_t width, std::int32_t height) {
  if (image.kind() != SourceKind::kBitmap) return false;
  return StretchPixelRows(RowsOf(image), *surface_, x, y, width, height);
}

bool DeviceContext::DrawIcon(const SourceImage& image, std::int32_t x, std::int32_t y,
                             std::int32_t width, std::int32_t height) {
  if (image.kind() != SourceKind::kIcon) return false;
  return StretchPixelRows(RowsOf(image), *surface_, x, y, width != 0 ? width : image.width(),
                          height != 0 ? height : image.height());
}

}  // namespace texcut
