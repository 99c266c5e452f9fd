/*
 * Turns the bend points placed on a quad's edges into marked lines, and a wanted lens setting into
 * one the cut can use. EdgeLines and BendsFromLines are opposites: one wraps each edge's points
 * between its two corners, the other strips the corners off again. ResolveEditorLens feeds the
 * lines of EdgeLines to FindLens for a fit, and hands a refusal back as text in `problem`.
 */
#include "app/precise/editor_lens.h"

#include <algorithm>
#include <cmath>

namespace texcut {

namespace {

// Where `p` lies along a -> b, 0 at a and 1 at b.
double Along(PointF a, PointF b, PointF p) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  // The projection of p on the edge, as a share of its length: for a (0, 0), b (10, 0) and p (4,
  // 3) it is 40 / 100 = 0.4. An edge of no length gives 0 for every point, so sorting by it keeps
  // their order.
  return length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
}

}  // namespace

std::vector<MarkedLine> EdgeLines(const Quad& corners, const BendPoints& bends) {
  std::vector<MarkedLine> lines;
  for (int i = 0; i < 4; ++i) {
    const auto& points = bends[static_cast<std::size_t>(i)];
    if (points.empty()) continue;
    const PointF a = corners.p[i], b = corners.p[(i + 1) % 4];
    MarkedLine line(points);
    // Points may have been placed in any order, but a line has to run from corner to corner; those
    // at equal fractions stay as placed.
    std::stable_sort(line.begin(), line.end(),
                     [&](PointF p, PointF q) { return Along(a, b, p) < Along(a, b, q); });
    line.insert(line.begin(), a);
    line.push_back(b);
    lines.push_back(std::move(line));
  }
  return lines;
}

BendPoints BendsFromLines(const Quad& corners, const std::vector<MarkedLine>& lines) {
  BendPoints bends;
  for (const MarkedLine& line : lines) {
    if (line.size() < 3) return {};
    bool matched = false;
    for (int i = 0; i < 4 && !matched; ++i) {
      // Corners must match exactly and in direction, and an edge takes one line only. A second
      // line for the same edge, like a stray one, makes the whole result empty rather than
      // partial.
      if (line.front() == corners.p[i] && line.back() == corners.p[(i + 1) % 4] &&
          bends[static_cast<std::size_t>(i)].empty()) {
        bends[static_cast<std::size_t>(i)].assign(line.begin() + 1, line.end() - 1);
        matched = true;
      }
    }
    if (!matched) return {};
  }
  return bends;
}

EditorLens ResolveEditorLens(const LensSetting& wanted, const BendPoints& bends,
                             const Quad& corners, const std::string& picture,
                             std::int32_t picture_width, std::int32_t picture_height) {
  EditorLens out;
  LensSetting asked = wanted;
  if (asked.source == LensSource::kNone) return out;
  if (asked.source == LensSource::kFit) {
    // Refitted from the marks as they are now.
    asked.model.reset();
    asked.frame.reset();
    asked.lines = EdgeLines(corners, bends);
    // A fit recorded on other lines than the edges stands until points are placed.
    if (asked.lines.empty() && wanted.found() && !wanted.lines.empty()) return {wanted, "", {}};
    if (asked.lines.empty()) {
      out.setting = asked;
      out.problem = "lens: drag the bend points onto the real edges to fit the lens";
      return out;
    }
  }
  auto found = FindLens(asked, picture, picture_width, picture_height);
  if (auto* refused = std::get_if<LensRefusal>(&found)) {
    // The source and lines stay in the setting, so the choice survives while no model is there to
    // cut with.
    out.setting = asked;
    out.setting.model.reset();
    out.setting.frame.reset();
    out.problem = "lens: " + refused->message;
    return out;
  }
  FoundLens& lens = std::get<FoundLens>(found);
  out.setting = std::move(lens.setting);
  out.bows = std::move(lens.bows);
  return out;
}

}  // namespace texcut
