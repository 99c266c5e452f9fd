/*
 * Runs the corner editor as a loop of frames, each of which renders the picture, draws marks and
 * outline over it, presents the surface and then polls for a close request. A press near a corner
 * enters DragHold from inside the frame, between BeginDrawing and EndDrawing, so the display
 * stands still until the drop. All positions are in pixels of the N x N surface.
 */
#include "app/corner_editor.h"

#include <cmath>

#include "app/editor_frame.h"

namespace texcut {

SurfaceCursor ReadSurfaceCursor(WindowSystem& windows, std::int32_t n) {
  const std::int32_t cx = windows.ClientCursor(CursorAxis::kX);
  const std::int32_t cy = windows.ClientCursor(CursorAxis::kY);
  SurfaceCursor cursor;
  // 64-bit products: a client coordinate times N stays exact.
  cursor.x = static_cast<std::int32_t>(std::int64_t{cx} * n / kEditorClientWidth);
  cursor.y = static_cast<std::int32_t>(std::int64_t{cy} * n / kEditorClientHeight);
  // The raw values are tested because scaling can hide the -1 that marks a pointer outside: at N =
  // 256, -1 * 256 / 640 truncates to 0, a valid pixel.
  cursor.inside = cx != -1 && cy != -1;
  return cursor;
}

bool WithinHitRadius(std::int32_t n, Point cursor, Point corner) {
  const double dx = static_cast<double>(cursor.x) - corner.x;
  const double dy = static_cast<double>(cursor.y) - corner.y;
  // At N = 256 the reach is 2.56 pixels: an offset of (2, 1) is 2.24 away and hits, (2, 2) is 2.83
  // away and misses.
  return std::sqrt(dx * dx + dy * dy) <= static_cast<double>(n) / 100.0;
}

CornerEditor::CornerEditor(Session& session, WindowSystem& windows, std::int32_t n)
    : session_(session), windows_(windows), n_(n), corners_(InitialCornerSet(n)) {}

void CornerEditor::Run() {
  while (!RunFrame()) {
  }
}

bool CornerEditor::RunFrame() {
  RenderEditorPicture(session_, n_);
  const SurfaceCursor cursor = ReadSurfaceCursor(windows_, n_);
  Drawing& drawing = session_.drawing();
  drawing.BeginDrawing(session_.display().DisplaySurfaceOutput());
  DrawCornerMarks(session_, n_, corners_);
  // Comes after the marks and before the outline, so in the frame of a drop the outline has the
  // new corner and the marks the old one.
  PickCorner(cursor);
  DrawOutline(session_, corners_);
  drawing.EndDrawing();
  session_.display().PresentDisplaySurface();
  windows_.Pause(kFramePauseMs);
  return windows_.EventPoll() == kCloseEvent;
}

void CornerEditor::PickCorner(SurfaceCursor cursor) {
  if (windows_.LeftButtonDown() == 0 || !cursor.inside) return;
  for (Point* corner : {&corners_.p1, &corners_.p2, &corners_.p3, &corners_.p4}) {
    if (WithinHitRadius(n_, {cursor.x, cursor.y}, *corner)) {
      const SurfaceCursor drop = DragHold();
      *corner = {drop.x, drop.y};
      return;
    }
  }
}

SurfaceCursor CornerEditor::DragHold() {
  for (;;) {
    windows_.Pause(kHoldPollMs);
    const SurfaceCursor cursor = ReadSurfaceCursor(windows_, n_);
    if (windows_.LeftButtonDown() == 0 && cursor.inside) return cursor;
  }
}

}  // namespace texcut
