#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/display_window.h"
#include "base/geometry.h"
#include "render/pixel_format.h"
#include "render/surface.h"

namespace texcut::test {

// A window that records what the display does to it: a copy of every
// presented frame with its destination, and every invalidation. Tests move
// it, change its desktop format and send it the window system's events.
class RecordingWindow final : public DisplayWindow {
 public:
  struct Present {
    std::unique_ptr<Surface> frame;  // a copy of the frame's pixels
    Rect destination;
    const Surface* source = nullptr;  // the frame object the display handed over
  };

  // A client area of width x height at (left, top) on the screen, inside a
  // frame with a title bar.
  RecordingWindow(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                  PixelFormat format = kDesktopFormat)
      : client_{left, top, left + width, top + height}, format_(format) {}

  static constexpr std::int32_t kBorder = 8;
  static constexpr std::int32_t kTitle = 31;

  Rect WindowRect() const override {
    return {client_.left - kBorder, client_.top - kTitle, client_.right + kBorder,
            client_.bottom + kBorder};
  }
  Rect ClientRect() const override { return client_; }
  PixelFormat DesktopFormat() const override { return format_; }

  void PresentFrame(const Surface& frame, const Rect& destination) override {
    Present p;
    p.frame = Surface::Create(frame.width(), frame.height(), frame.format());
    if (p.frame) p.frame->CopyFrom(frame, frame.bounds(), 0, 0);
    p.destination = destination;
    p.source = &frame;
    presents_.push_back(std::move(p));
  }
  void Invalidate() override { ++invalidations_; }
  void Attach(DisplayEvents* events) override {
    events_ = events;
    ++attachments_;
  }
  DisplayEvents* attached() const override { return events_; }

  // What the user and the desktop do.
  void MoveBy(std::int32_t dx, std::int32_t dy) { client_ = client_.Offset(dx, dy); }
  void ResizeClient(std::int32_t width, std::int32_t height) {
    client_.right = client_.left + width;
    client_.bottom = client_.top + height;
  }
  void set_desktop_format(PixelFormat format) { format_ = format; }
  void Paint() {
    if (events_ != nullptr) events_->OnPaint();
  }
  void SessionChange(int code) {
    if (events_ != nullptr) events_->OnSessionChange(code);
  }

  const std::vector<Present>& presents() const { return presents_; }
  const Present& last_present() const { return presents_.back(); }
  void ClearPresents() { presents_.clear(); }
  int invalidations() const { return invalidations_; }
  int attachments() const { return attachments_; }

 private:
  Rect client_;
  PixelFormat format_;
  std::vector<Present> presents_;
  int invalidations_ = 0;
  int attachments_ = 0;
  DisplayEvents* events_ = nullptr;
};

}  // namespace texcut::test
