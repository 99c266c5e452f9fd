#include "render/display.h"

#include "render/render_device.h"
#include "render/sprites.h"

namespace texcut {

// Not written yet: a display without an adapter.
struct Display::State {
  explicit State(TickClock& clock, DisplayAdapter a) : pacer(clock), adapter(a) {}
  FramePacer pacer;
  DisplayAdapter adapter;
  std::unique_ptr<RenderDevice> device;
  std::unique_ptr<SpriteTable> sprites;
};

Display::Display(TickClock& clock, DisplayAdapter adapter)
    : state_(std::make_unique<State>(clock, adapter)) {}
Display::~Display() = default;
int Display::InitDisplay() { return 0; }
int Display::OpenDisplaySurface(DisplayWindow*, std::int32_t, std::int32_t, std::int32_t,
                                std::int32_t, int, std::int32_t, std::int32_t) {
  return 0;
}
void Display::ClearDisplaySurface(int, int, int) {}
void Display::PresentDisplaySurface() {}
const DrawingOutput* Display::DisplaySurfaceOutput() { return nullptr; }
void Display::CloseDisplaySurface() {}
void Display::ShutdownDisplay() {}
bool Display::adapter_ready() const { return false; }
Surface* Display::DisplayBackBuffer() { return nullptr; }
RenderDevice* Display::device() const { return state_->device.get(); }
void Display::set_device(std::unique_ptr<RenderDevice> device) { state_->device = std::move(device); }
int Display::DisplayDepth() const { return 0; }
PixelFormatCode Display::pixel_format_code() const { return kFormatUnknown; }
PixelFormat Display::format() const { return kDesktopFormat; }
const DisplayAdapter& Display::adapter() const { return state_->adapter; }
Surface* Display::current_target() { return nullptr; }
std::int32_t Display::current_width() const { return 0; }
std::int32_t Display::current_height() const { return 0; }
StretchMargins Display::margins() const { return {}; }
Rect Display::DestinationRect() const { return {}; }
Rect Display::SourceRect() const { return {}; }
bool Display::is_open() const { return false; }
SpriteTable& Display::sprites() { return *state_->sprites; }
FramePacer& Display::pacer() { return state_->pacer; }
void Display::ReleaseOutput() {}
DeviceContext* Display::AcquireOutput() { return nullptr; }
std::uint8_t* Display::ReleaseAndLockOutput() { return nullptr; }
void Display::OnPaint() {}
void Display::OnSessionChange(int) {}

}  // namespace texcut
