#pragma once

// What the tests of the modern decoders share: shell commands run in a
// test's folder, and the pictures the formats' encoders start from.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace texcut::test {

// Runs a shell command in `dir`, failing the test when it fails.
inline void Make(const TempDir& dir, const std::string& command) {
  const auto r = RunCommand("cd " + ShellQuote(dir.path().string()) + " && (" + command +
                            ") >/dev/null 2>&1");
  ASSERT_EQ(r.exit_code, 0) << command;
}

// The source pictures: odd sizes (chroma subsampling meets the edge), smooth
// ramps under a checkerboard (the encoders' hard and easy cases at once), one
// with an alpha ramp (alpha.png), one at 16 bits for the 10-bit encodings
// (deep.png), a second frame for animations (frame2.png) and a picture of 3
// x 2 tiles of 64 x 64 for grids (tiles.png).
inline void MakeSources(const TempDir& dir) {
  Make(dir,
       "convert -size 97x61 gradient:red-blue \\( -size 97x61 pattern:checkerboard \\) "
       "-compose multiply -composite -depth 8 src.png && "
       "convert src.png \\( -size 97x61 gradient:white-black \\) -alpha off -compose "
       "copy_opacity -composite -depth 8 alpha.png && "
       "convert -size 61x97 gradient:yellow-navy -depth 16 deep.png && "
       "convert -size 97x61 plasma:fractal -seed 7 -depth 8 frame2.png && "
       "convert -size 192x128 plasma:fractal -seed 7 -depth 8 tiles.png");
}

}  // namespace texcut::test
