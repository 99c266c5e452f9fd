#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/lens_setting.h"
#include "rectify/quad.h"

namespace texcut {

// The points placed on each real edge of the quad, in picture pixels as the
// lens shows them, edge i running from corner i to corner (i + 1) % 4: the
// bend points that feed a fitted lens.
using BendPoints = std::array<std::vector<PointF>, 4>;

// The lens as the editor resolves it for its corners and bend points.
struct EditorLens {
  // What the cut takes: found(), or source none. A lens that cannot be
  // found keeps its source without a model, and `problem` says why.
  LensSetting setting;
  std::string problem;
  std::vector<double> bows;  // fitted: each fitted line's remaining bow, pixels
};

// The lines the fit takes: each edge with bend points placed on it, from
// its first corner through its points (ordered along the edge) to its
// second. Edges without points are left out: two points say nothing of a bend.
std::vector<MarkedLine> EdgeLines(const Quad& corners, const BendPoints& bends);

// The bend points a fit's recorded lines give back when the lines are the
// quad's edges (as the editor records them); none otherwise.
BendPoints BendsFromLines(const Quad& corners, const std::vector<MarkedLine>& lines);

// `wanted`: none; by hand (its model); from the camera (found already when
// recorded, else looked up in the picture's EXIF); or fitted (from the
// bend points, whatever lines `wanted` holds).
EditorLens ResolveEditorLens(const LensSetting& wanted, const BendPoints& bends,
                             const Quad& corners, const std::string& picture,
                             std::int32_t picture_width, std::int32_t picture_height);

}  // namespace texcut
