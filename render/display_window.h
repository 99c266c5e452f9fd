#pragma once

#include "base/geometry.h"
#include "render/pixel_format.h"
#include "render/surface.h"

namespace texcut {

// Session-change codes the window system passes on.
inline constexpr int kSessionLock = 7;
inline constexpr int kSessionUnlock = 8;

// What the window system calls on the display that shows itself in a window.
class DisplayEvents {
 public:
  virtual ~DisplayEvents() = default;
  // The window needs painting (uncovered, exposed).
  virtual void OnPaint() = 0;
  // The session was locked (kSessionLock) or unlocked (kSessionUnlock).
  virtual void OnSessionChange(int code) = 0;
};

// The window a display surface is shown in, as the display needs it.
class DisplayWindow {
 public:
  virtual ~DisplayWindow() = default;
  // The whole window and its client area, in screen coordinates.
  virtual Rect WindowRect() const = 0;
  virtual Rect ClientRect() const = 0;
  // The desktop's pixel format (bits per pixel and channel layout).
  virtual PixelFormat DesktopFormat() const = 0;
  // Shows `frame` at once at `destination` (screen coordinates); the frame is
  // already stretched to the destination's size. The window keeps showing it
  // until the next present.
  virtual void PresentFrame(const Surface& frame, const Rect& destination) = 0;
  // Repaints the whole window without the display surface.
  virtual void Invalidate() = 0;
  // Routes paint requests and session lock notices to `events`, and starts
  // listening for the notices where the desktop offers them. Called once per
  // window; attached() then tells.
  virtual void Attach(DisplayEvents* events) = 0;
  virtual DisplayEvents* attached() const = 0;
};

}  // namespace texcut
