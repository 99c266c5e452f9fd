// A real lens for the benchmark's photos: lensfun's ptlens model, written
// here independently of texcut (and checked against lensfun's own, `fid
// lenscheck`), in the benchmark's coordinates (pixel (i,j) centred at
// (i+0.5, j+0.5)).
#pragma once

#include <string>

#include "fid.h"

namespace fid {

// r_d = r_u (a r_u^3 + b r_u^2 + c r_u + 1 - a - b - c), radii from the
// photo's centre in units of `unit` pixels (lensfun's: half the shorter side
// of a 3:2 frame with the photo's diagonal, between outermost pixel centres).
struct Lens {
  bool on = false;
  double a = 0, b = 0, c = 0;
  double cx = 0, cy = 0, unit = 1;

  // Colour fringes (lensfun's poly3 TCA): red and blue at r (b r^2 + c r +
  // v) where green is at r; {v, c, b} each.
  bool tca = false;
  double red[3] = {1, 0, 0}, blue[3] = {1, 0, 0};

  Pt Distort(Pt u) const;
  Pt Undistort(Pt d) const;  // Newton on the radius
  // Where channel `bgr` (0 blue, 2 red) lies for green at `g`, and back.
  Pt Shift(int bgr, Pt g) const;
  Pt Unshift(int bgr, Pt c) const;
};

// "none", "ptlens:A,B,C" or "ptlens:A,B,C/tca:VR,CR,BR,VB,CB,BB", for a W x H photo.
Lens ParseLens(const std::string& spec, int width, int height);

int LensCheck(int argc, char** argv);

}  // namespace fid
