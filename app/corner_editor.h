#pragma once

#include <cstdint>

#include "app/corner_set.h"
#include "app/session.h"
#include "app/window_system.h"

namespace texcut {

// The editor window's client area, over which the N x N surface is stretched.
inline constexpr std::int32_t kEditorClientWidth = 640;
inline constexpr std::int32_t kEditorClientHeight = 480;
inline constexpr int kFramePauseMs = 25;
inline constexpr int kHoldPollMs = 10;

// The pointer in display-surface pixels, and whether it lies in the client
// area (edges included).
struct SurfaceCursor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool inside = false;
};

// Reads the pointer (x first, then y) and turns it into surface pixels:
// cx * N / 640 and cy * N / 480, truncated.
SurfaceCursor ReadSurfaceCursor(WindowSystem& windows, std::int32_t n);

// A corner is within reach when the distance to it is at most N / 100.
bool WithinHitRadius(std::int32_t n, Point cursor, Point corner);

// The interactive corner editor: one frame every 25 ms until the editor
// window is asked to close. The display surface must be open and the quad
// sprite made.
class CornerEditor {
 public:
  CornerEditor(Session& session, WindowSystem& windows, std::int32_t n);

  // Runs frames until a close request; the corners stay as the user left them.
  void Run();
  // One frame; true when its poll took a close request.
  bool RunFrame();

  const CornerSet& corners() const { return corners_; }

 private:
  // Moves at most one corner: the first, in the order P1 to P4, within reach
  // of a pressed pointer.
  void PickCorner(SurfaceCursor cursor);
  // Waits, without drawing or handling events, until the button is up with
  // the pointer inside the client area; returns where the pointer then is.
  SurfaceCursor DragHold();

  Session& session_;
  WindowSystem& windows_;
  std::int32_t n_;
  CornerSet corners_;
};

}  // namespace texcut
