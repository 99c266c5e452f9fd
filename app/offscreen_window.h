#pragma once

#include "render/display_window.h"

namespace texcut {

// A window that is never shown: the display surface of a run without a
// screen lives in it. It stands still at the origin with a 640 x 480 client
// area in the desktop format, and presents go nowhere.
class OffscreenWindow final : public DisplayWindow {
 public:
  Rect WindowRect() const override { return {0, 0, 640, 480}; }
  Rect ClientRect() const override { return {0, 0, 640, 480}; }
  PixelFormat DesktopFormat() const override { return kDesktopFormat; }
  void PresentFrame(const Surface&, const Rect&) override {}
  void Invalidate() override {}
  void Attach(DisplayEvents* events) override { events_ = events; }
  DisplayEvents* attached() const override { return events_; }

 private:
  DisplayEvents* events_ = nullptr;
};

}  // namespace texcut
