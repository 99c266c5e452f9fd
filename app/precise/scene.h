#pragma once

#include <array>
#include <optional>
#include <vector>

#include "app/precise/precise_editor.h"

namespace texcut {

// Colours, 0xRRGGBB: the classic editor's red corner dots and black outline.
inline constexpr unsigned kHandleColour = 0xFF0000;
inline constexpr unsigned kOutlineColour = 0x000000;

// The loupe: a square of kLoupeSide logical pixels showing the picture at
// kLoupeMagnification device pixels per picture pixel, kLoupeGap away from
// the corner it shows.
inline constexpr double kLoupeSide = 168;
inline constexpr double kLoupeGap = 28;
inline constexpr double kLoupeMagnification = 8;
// Cells of the projective grid along each side.
inline constexpr int kGridCells = 4;
// Through a lens, each edge and grid line is drawn as this many straight
// pieces of the curve it is.
inline constexpr int kCurvePieces = 32;

struct Segment {
  ScreenPoint a, b;
};

struct HandleMark {
  ScreenPoint at;
  int corner = 0;        // 0..3 for P1..P4
  bool selected = false;
  bool hot = false;      // under the pointer or being dragged
};

struct BendView {
  ScreenPoint at;
  int edge = 0;
  bool placed = false;  // on the real edge, as opposed to the middle mark
  bool hot = false;     // under the pointer or being dragged
};

struct LoupeView {
  ScreenPoint top_left;  // of the box, logical pixels
  double side = kLoupeSide;
  PointF centre;         // the picture point at the box's centre: the exact corner
  double zoom = kLoupeMagnification;  // logical pixels per picture pixel
  int corner = 0;
  // Through a lens: the two edges meeting at the corner as the lens draws
  // them, in picture pixels, to lay against the real ones.
  std::vector<std::vector<PointF>> edges;
};

// What the editor's drawing area shows over the picture, in logical pixels.
// The picture itself lies as editor.view() says.
struct Scene {
  bool pixelated = false;  // picture pixels shown as blocks (nearest neighbour)
  std::array<ScreenPoint, 4> outline;
  // Each edge from corner i to corner (i + 1) % 4 as drawn: the straight
  // segment, or through a lens the curve it is.
  std::array<std::vector<ScreenPoint>, 4> edges;
  std::vector<BendView> bends;
  // The projective mapping's grid lines, or the classic mapping's diagonal.
  std::vector<Segment> guides;
  std::array<HandleMark, 4> handles;
  std::optional<LoupeView> loupe;
};

Scene BuildScene(const PreciseEditor& editor);

// Where the loupe goes for a corner at `corner` of a quad around `inside`:
// diagonally out from the quad, kLoupeGap from the corner, as near that as
// the viewport allows while keeping clear of the corner and the pointer,
// and below right of the pointer (where the hand is) only when nothing else
// fits.
ScreenPoint PlaceLoupe(ScreenPoint corner, ScreenPoint inside, std::optional<ScreenPoint> pointer,
                       double width, double height);

}  // namespace texcut
