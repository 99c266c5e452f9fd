#pragma once

#include <cstdint>

#include "app/corner_set.h"
#include "app/session.h"

namespace texcut {

// The parts of one corner-editor frame, in the order the frame runs them.

// The renderer states of every editor frame: filtered magnification,
// dithering on, culling off, and colour keying off again (beginning a scene
// turns it on). Inside a scene.
void SetEditorStates(Session& session);

// Clears the display surface and draws the picture through the quad over the
// whole N x N surface, with filtered magnification, dithering on, culling and
// colour keying off.
void RenderEditorPicture(Session& session, std::int32_t n);

// The corner dots, red, of radius N / 100; while a drawing on the display
// surface's output is in progress.
void DrawCornerMarks(Session& session, std::int32_t n, const CornerSet& corners);

// The outline P1-P2-P3-P4-P1 in black; while a drawing is in progress.
void DrawOutline(Session& session, const CornerSet& corners);

// Radius of the corner dots: N / 100, truncated.
constexpr std::int32_t MarkerRadius(std::int32_t n) { return n / 100; }

}  // namespace texcut
