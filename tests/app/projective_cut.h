#pragma once

#include "app/corner_file.h"

namespace texcut::test {

// A projective cut of a 6000 x 4000 picture, for tests of the fields a
// corner file adds to one.
inline CornerFile ProjectiveCut() {
  CornerFile f;
  f.picture = {"wall.jpg", 6000, 4000, ""};
  f.corners = Quad{{PointF{120.25, 80.5}, PointF{5900.125, 140}, PointF{5950, 3990.75},
                    PointF{60, 3900}}};
  f.output = "wall.png";
  return f;
}

}  // namespace texcut::test
