#include "rectify/homography.h"

#include <cmath>

namespace texcut {

std::optional<Homography> Homography::RectangleToQuad(double width, double height,
                                                      const Quad& quad) {
  if (!(width > 0) || !(height > 0)) return std::nullopt;
  // The unit square onto the quad in closed form (Heckbert, "Fundamentals of
  // texture mapping", 1989), then (u, v) = (x / W, y / H).
  const auto [p0, p1, p2, p3] = quad.p;
  const double dx1 = p1.x - p2.x, dx2 = p3.x - p2.x, dx3 = p0.x - p1.x + p2.x - p3.x;
  const double dy1 = p1.y - p2.y, dy2 = p3.y - p2.y, dy3 = p0.y - p1.y + p2.y - p3.y;
  const double det = dx1 * dy2 - dx2 * dy1;
  double g = 0, h = 0;
  if (dx3 != 0 || dy3 != 0) {
    // Relative test: three corners on a line leave no projective mapping.
    const double scale = std::abs(dx1 * dy2) + std::abs(dx2 * dy1);
    if (!(std::abs(det) > 1e-12 * scale) || det == 0) return std::nullopt;
    g = (dx3 * dy2 - dx2 * dy3) / det;
    h = (dx1 * dy3 - dx3 * dy1) / det;
  }
  // With P1 moved to the origin first, so that the test below does not
  // depend on where the quad lies in the picture.
  const double a = (p1.x - p0.x) * (1 + g), b = (p3.x - p0.x) * (1 + h);
  const double d = (p1.y - p0.y) * (1 + g), e = (p3.y - p0.y) * (1 + h);
  // Three corners on a line make the mapping singular: against Hadamard's
  // bound (the product of the row lengths), its determinant vanishes.
  const double det3 = a * e - b * d;
  const double bound = std::hypot(a, b) * std::hypot(d, e) * std::hypot(g, h, 1.0);
  if (!(std::abs(det3) > 1e-12 * bound)) return std::nullopt;
  // Then moved back to P1.
  const Homography result({(a + p0.x * g) / width, (b + p0.x * h) / height, p0.x,
                           (d + p0.y * g) / width, (e + p0.y * h) / height, p0.y, g / width,
                           h / height, 1});
  for (double v : result.h_) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return result;
}

SingularValues Decompose(const Jacobian& m) {
  const double e = (m.a + m.d) / 2, f = (m.a - m.d) / 2;
  const double g = (m.c + m.b) / 2, h = (m.c - m.b) / 2;
  const double q = std::hypot(e, h), r = std::hypot(f, g);
  const double a1 = std::atan2(g, f), a2 = std::atan2(h, e);
  return {q + r, q - r, (a2 + a1) / 2, (a2 - a1) / 2};
}

PointF Homography::Map(double x, double y) const {
  const auto& m = h_;
  const double w = m[6] * x + m[7] * y + m[8];
  return {(m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w};
}

Jacobian Homography::Derivative(double x, double y) const {
  const auto& m = h_;
  const double w = m[6] * x + m[7] * y + m[8];
  const double px = (m[0] * x + m[1] * y + m[2]) / w;
  const double py = (m[3] * x + m[4] * y + m[5]) / w;
  return {(m[0] - px * m[6]) / w, (m[1] - px * m[7]) / w, (m[3] - py * m[6]) / w,
          (m[4] - py * m[7]) / w};
}

std::optional<Homography> Homography::Inverse() const {
  const auto& m = h_;
  // Adjugate over determinant.
  const std::array<double, 9> adj{m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8],
                                  m[1] * m[5] - m[2] * m[4], m[5] * m[6] - m[3] * m[8],
                                  m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                                  m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7],
                                  m[0] * m[4] - m[1] * m[3]};
  const double det = m[0] * adj[0] + m[1] * adj[3] + m[2] * adj[6];
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  std::array<double, 9> inv;
  for (int i = 0; i < 9; ++i) inv[i] = adj[i] / det;
  return Homography(inv);
}

}  // namespace texcut
