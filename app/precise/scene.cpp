#include "app/precise/scene.h"

#include <algorithm>
#include <cmath>

#include "app/precise/lens_curves.h"
#include "rectify/homography.h"
#include "rectify/quad_check.h"

namespace texcut {

namespace {

bool Inside(ScreenPoint p, ScreenPoint box, double side, double margin) {
  return p.x >= box.x - margin && p.x <= box.x + side + margin && p.y >= box.y - margin &&
         p.y <= box.y + side + margin;
}

// Keeps the arrow's body and the hand off the loupe, not only its tip.
constexpr double kPointerMargin = 16;

}  // namespace

ScreenPoint PlaceLoupe(ScreenPoint corner, ScreenPoint inside, std::optional<ScreenPoint> pointer,
                       double width, double height) {
  const double s = kLoupeSide, g = kLoupeGap;
  const ScreenPoint p = pointer.value_or(corner);
  // Where the loupe would best sit: diagonally out from the quad, so that
  // it hides neither the corner nor the sides meeting there.
  double ox = corner.x - inside.x, oy = corner.y - inside.y;
  const double length = std::hypot(ox, oy);
  if (length > 1e-9) {
    ox /= length;
    oy /= length;
  } else {
    ox = oy = -M_SQRT1_2;  // above left, where a right hand never is
  }
  const double reach = (g + s / 2) * M_SQRT2;
  const ScreenPoint ideal{corner.x + ox * reach - s / 2, corner.y + oy * reach - s / 2};
  // Sides a box may take along each axis: beside the corner, centred on it,
  // where it would best sit, beyond the pointer or against the viewport's
  // edge.
  const double m = kPointerMargin + 1;
  const double xs[] = {corner.x - g - s, corner.x + g, corner.x - s / 2, ideal.x, p.x - m - s,
                       p.x + m, 0, width - s};
  const double ys[] = {corner.y - g - s, corner.y + g, corner.y - s / 2, ideal.y, p.y - m - s,
                       p.y + m, 0, height - s};
  std::optional<ScreenPoint> best;
  double best_distance = 0;
  for (double y : ys) {
    for (double x : xs) {
      const ScreenPoint b{x, y};
      if (b.x < 0 || b.y < 0 || b.x + s > width || b.y + s > height) continue;
      if (Inside(corner, b, s, g / 2) || (pointer && Inside(*pointer, b, s, kPointerMargin))) continue;
      double d = std::hypot(b.x - ideal.x, b.y - ideal.y);
      // The hand holding the pointer lies below right of it (a stylus's or a
      // finger's too): the loupe goes there only when nothing else fits.
      const double hx = b.x + s / 2 - (pointer ? pointer->x : 0);
      const double hy = b.y + s / 2 - (pointer ? pointer->y : 0);
      if (pointer && hx > 0 && hy > 0 && hx < 2 * s && hy < 2 * s) d += 1e4;
      if (!best || d < best_distance - 1e-9) {
        best = b;
        best_distance = d;
      }
    }
  }
  // A viewport too small for any: as near the best place as it goes.
  return best.value_or(ScreenPoint{std::clamp(ideal.x, 0.0, std::max(0.0, width - s)),
                                   std::clamp(ideal.y, 0.0, std::max(0.0, height - s))});
}

Scene BuildScene(const PreciseEditor& editor) {
  const ViewTransform& view = editor.view();
  const Quad& q = editor.corners();
  Scene scene;
  scene.pixelated = view.device_zoom() > 1;
  for (int i = 0; i < 4; ++i) {
    scene.outline[i] = view.ToScreen(q.p[i]);
    scene.handles[i] = {scene.outline[i], i, editor.selected() == i, editor.hovered() == i};
  }
  const bool classic = editor.settings().mapping == Mapping::kClassic;
  const LensDistortion* lens = classic ? nullptr : editor.distortion();
  for (int i = 0; i < 4; ++i) {
    for (const PointF& p : EdgeCurve(lens, q.p[i], q.p[(i + 1) % 4], kCurvePieces)) {
      scene.edges[i].push_back(view.ToScreen(p));
    }
  }
  if (classic) {
    // The classic mapping splits the square from top right to bottom left.
    scene.guides.push_back({scene.outline[1], scene.outline[3]});
  } else if (!CheckQuad(q)) {
    if (const auto mapping = QuadThroughLens::Make(lens, q)) {
      // Straight on the surface, so straight only without a lens.
      const int pieces = lens != nullptr ? kCurvePieces : 1;
      for (int k = 1; k < kGridCells; ++k) {
        const double c = static_cast<double>(k) / kGridCells;
        for (int j = 0; j < pieces; ++j) {
          const double t0 = static_cast<double>(j) / pieces, t1 = static_cast<double>(j + 1) / pieces;
          scene.guides.push_back({view.ToScreen(mapping->At(c, t0)), view.ToScreen(mapping->At(c, t1))});
          scene.guides.push_back({view.ToScreen(mapping->At(t0, c)), view.ToScreen(mapping->At(t1, c))});
        }
      }
    }
  }
  const auto marks = editor.BendMarks();
  const int hot_bend = editor.pointer() ? editor.HitBend(*editor.pointer()) : -1;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    scene.bends.push_back({view.ToScreen(marks[i].at), marks[i].edge, marks[i].index >= 0,
                           static_cast<int>(i) == hot_bend});
  }
  const int shown = editor.dragging_corner() ? editor.hovered() : editor.selected();
  if (shown >= 0) {
    LoupeView loupe;
    loupe.corner = shown;
    loupe.centre = q.p[shown];
    loupe.zoom = kLoupeMagnification / view.scale();
    ScreenPoint centre;
    for (const ScreenPoint& c : scene.outline) centre = {centre.x + c.x / 4, centre.y + c.y / 4};
    loupe.top_left =
        PlaceLoupe(scene.outline[shown], centre, editor.pointer(), view.width(), view.height());
    if (lens != nullptr) {
      loupe.edges.push_back(EdgeCurve(lens, q.p[(shown + 3) % 4], q.p[shown], kCurvePieces));
      loupe.edges.push_back(EdgeCurve(lens, q.p[shown], q.p[(shown + 1) % 4], kCurvePieces));
    }
    scene.loupe = loupe;
  }
  return scene;
}

}  // namespace texcut
