/*
 * Draws the corner editor's frame in separate steps that all work on the session passed in. The
 * picture goes through the quad renderer in a scene of its own; the dots and the outline use the
 * session's 2D drawing, which the caller must have begun.
 */
#include "app/editor_frame.h"

#include "app/extraction.h"
#include "render/render_device.h"

namespace texcut {

namespace {
// The red component sits in the lowest byte of a ColorRef, so 255 is full red.
constexpr ColorRef kRed = 255;
constexpr ColorRef kBlack = 0;
}  // namespace

void SetEditorStates(Session& session) {
  QuadRenderer& renderer = session.renderer();
  renderer.SetQuadQuality(1);
  renderer.SetQuadDither(1);
  renderer.SetQuadCulling(kCullNone);
  renderer.SetQuadColorKey(0);
}

void RenderEditorPicture(Session& session, std::int32_t n) {
  session.display().ClearDisplaySurface(0, 0, 0);
  QuadRenderer& renderer = session.renderer();
  renderer.BeginQuadScene();
  SetEditorStates(session);
  renderer.ResizeQuadSprite(kQuadNumber, n, n);
  renderer.DrawQuadSprite(kQuadNumber, 0, 0);
  renderer.EndQuadScene();
}

void DrawCornerMarks(Session& session, std::int32_t n, const CornerSet& corners) {
  Drawing& drawing = session.drawing();
  // Integer division: 512 gives a radius of 5, and 64 gives 0.
  const std::int32_t r = MarkerRadius(n);
  for (const Point& p : {corners.p1, corners.p2, corners.p3, corners.p4}) {
    drawing.PaintCircle(p.x, p.y, r, kRed);
  }
}

void DrawOutline(Session& session, const CornerSet& c) {
  Drawing& drawing = session.drawing();
  drawing.PaintLine(c.p1.x, c.p1.y, c.p2.x, c.p2.y, kBlack);
  drawing.PaintLine(c.p2.x, c.p2.y, c.p3.x, c.p3.y, kBlack);
  drawing.PaintLine(c.p3.x, c.p3.y, c.p4.x, c.p4.y, kBlack);
  drawing.PaintLine(c.p4.x, c.p4.y, c.p1.x, c.p1.y, kBlack);
}

}  // namespace texcut
