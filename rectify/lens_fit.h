#pragma once

#include <string>
#include <variant>
#include <vector>

#include "rectify/lens_model.h"
#include "rectify/quad.h"

namespace texcut {

// Points clicked along one line that is straight on the surface, in
// picture pixels (distorted, as the lens shows it).
using MarkedLine = std::vector<PointF>;

struct LensFit {
  RadialModel model;  // the division model, k2 = 0 unless the lines support it
  LensFrame frame;    // lensfun's frame of the picture (r = 1 at half its shorter side)
  // Each line's remaining bow: the largest distance, in picture pixels, of
  // its points undistorted from the straight line fitted through them.
  std::vector<double> bows;
};

// The division model (Fitzgibbon, "Simultaneous linear estimation of
// multiple view geometry and lens distortion", 2001) that makes the marked
// lines straightest, by least squares on the points' distances from their
// lines, each line refitted at every step. One coefficient, and a second
// where at least two lines of five points or more are each as long as half
// the picture's shorter side and the second takes more off the points'
// squared distances than the clicks' noise explains (a likelihood-ratio
// test), without folding over inside the picture. Refused,
// with the reason, when the points cannot determine it: a line of fewer
// than three points, fewer points than the model needs, lines that a
// radial distortion leaves straight (all through the picture's centre, or
// too short to bend), or a model that folds over inside the picture.
std::variant<LensFit, std::string> FitLensFromLines(const std::vector<MarkedLine>& lines,
                                                   double picture_width, double picture_height);

}  // namespace texcut
