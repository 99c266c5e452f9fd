#include "render/display.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/parallel.h"
#include "render/render_device.h"
#include "render/sprites.h"

namespace texcut {

namespace {

// Sums as the 32-bit signed fields they end up in; caller-given offsets may
// be anything, and wrapping is what the platform's own rectangles do.
std::int32_t Add32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t Sub32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

PixelFormatCode CodeOf(const PixelFormat& format) {
  switch (format.depth) {
    case 15: return kFormat555;
    case 16: return format.code == kFormat565 ? kFormat565 : kFormat555;
    case 24: return format.red_low() ? kFormat24RedLow : kFormat24;
    case 32: return format.red_low() ? kFormat32RedLow : kFormat32;
    default: return kFormatOther;
  }
}

// The fill value of a colour at a depth and layout. Divisions truncate,
// parts are added rather than masked and the inputs are taken as they come;
// the fill writes the value's low bytes.
std::uint32_t FillValue(int depth, PixelFormatCode code, int red, int green, int blue) {
  const std::int64_t r = red, g = green, b = blue;
  std::int64_t value = 0;
  switch (depth) {
    case 15: value = (r / 8) * 1024 + (g / 8) * 32 + b / 8; break;
    case 16: value = (r / 8) * 2048 + (g / 4) * 32 + b / 8; break;
    case 24:
    case 32:
      value = (code == kFormat24RedLow || code == kFormat32RedLow) ? r + g * 256 + b * 65536
                                                                   : b + g * 256 + r * 65536;
      break;
    default: break;
  }
  return static_cast<std::uint32_t>(value);
}

// A frame whose rows gather at least this many source pixels is shared
// among the workers. Below it, waking them costs more than it saves: a 640 x 480 frame gathers in about a third of a millisecond, and a
// frame enlarged from fewer rows mostly copies whole rows.
constexpr std::int64_t kParallelGathers = std::int64_t{1} << 20;

// Nearest neighbour: every frame pixel takes the source pixel under its
// centre. `columns` holds the source byte offset of each frame column.
// Kept out of line: inlined into the frame with the pool's parallel loop
// around it, GCC compiles the gather 5 % slower (bench_frame at 256).
template <int kBytes>
[[gnu::noinline]] void GatherRows(const Surface& source, const Rect& from, Surface& frame,
                const std::vector<std::ptrdiff_t>& columns, std::int64_t first, std::int64_t end) {
  const std::int64_t frame_height = frame.height();
  const std::int64_t source_height = from.height();
  const std::size_t row_bytes = static_cast<std::size_t>(frame.width()) * kBytes;
  std::int32_t previous = -1;
  for (std::int64_t j = first; j < end; ++j) {
    const auto sy =
        static_cast<std::int32_t>(from.top + (2 * j + 1) * source_height / (2 * frame_height));
    std::uint8_t* out = frame.row(static_cast<std::int32_t>(j));
    if (sy == previous) {
      // Enlarging: this row repeats the one above it.
      std::memcpy(out, out - frame.pitch(), row_bytes);
      continue;
    }
    previous = sy;
    const std::uint8_t* in = source.row(sy);
    for (const std::ptrdiff_t offset : columns) {
      std::memcpy(out, in + offset, kBytes);
      out += kBytes;
    }
  }
}

}  // namespace

struct Display::State {
  State(TickClock& clock, DisplayAdapter a) : pacer(clock), adapter(a) {}

  // The screen output is free, handed out as a device context, or locked for
  // direct pixel access instead.
  enum class OutputSlot { kEmpty, kContext, kLocked };

  FramePacer pacer;
  DisplayAdapter adapter;
  bool adapter_made = false;
  int uses = 0;
  std::unique_ptr<SpriteTable> sprites;

  DisplayWindow* window = nullptr;
  std::int32_t screen_width = 0;
  std::int32_t screen_height = 0;
  int depth = 0;
  PixelFormatCode code = kFormatUnknown;
  PixelFormat format = kDesktopFormat;
  bool auto_stretch = false;
  StretchMargins margins;
  bool open = false;

  std::unique_ptr<Surface> back_buffer;
  Surface* target = nullptr;
  std::int32_t current_width = 0;
  std::int32_t current_height = 0;

  // What a present hands the window, kept from one present to the next.
  std::unique_ptr<Surface> frame;
  std::vector<std::ptrdiff_t> columns;

  OutputSlot slot = OutputSlot::kEmpty;
  std::optional<DeviceContext> dc;  // over the back buffer while handed out
  DrawingOutput output;

  // Last, so that it goes first: it draws into the back buffer.
  std::unique_ptr<RenderDevice> device;
};

Display::Display(TickClock& clock, DisplayAdapter adapter)
    : state_(std::make_unique<State>(clock, adapter)) {}

Display::~Display() = default;

int Display::InitDisplay() {
  State& s = *state_;
  if (!s.adapter_made) s.adapter_made = s.adapter.available;
  ++s.uses;
  if (!s.sprites) s.sprites = std::make_unique<SpriteTable>(*this);
  return s.adapter_made ? 1 : 0;
}

int Display::OpenDisplaySurface(DisplayWindow* window, std::int32_t x, std::int32_t y,
                                std::int32_t width, std::int32_t height, int auto_stretch,
                                std::int32_t right_offset, std::int32_t bottom_offset) {
  State& s = *state_;
  if (window == nullptr || !s.adapter_made) return 0;
  // One display surface at a time: an open one is closed first, since the
  // render device and the output draw into its back buffer.
  if (s.back_buffer) CloseDisplaySurface();

  s.window = window;
  s.screen_width = s.current_width = width;
  s.screen_height = s.current_height = height;
  const PixelFormat desktop = window->DesktopFormat();
  s.depth = desktop.depth;
  // Surfaces made without a format of their own take the desktop's.
  s.format = PixelFormat{desktop.depth, CodeOf(desktop)};
  if (s.pacer.rate() == 0) s.pacer.SetRate(60);
  s.open = true;

  if (width <= s.adapter.max_surface_side && height <= s.adapter.max_surface_side) {
    s.back_buffer = Surface::Create(width, height, s.format);
  }
  if (!s.back_buffer) {
    CloseDisplaySurface();
    return 0;
  }
  // A new surface is black already.
  s.target = s.back_buffer.get();

  const Rect client = window->ClientRect();
  const Rect outer = window->WindowRect();
  s.margins.left = Add32(x, Sub32(client.left, outer.left));
  s.margins.top = Add32(y, Sub32(client.top, outer.top));
  s.margins.right = Add32(right_offset, Sub32(outer.right, client.right));
  s.margins.bottom = Add32(bottom_offset, Sub32(outer.bottom, client.bottom));
  s.auto_stretch = auto_stretch != 0;

  // A window keeps its routing from an earlier opening.
  if (window->attached() == nullptr) window->Attach(this);

  s.code = s.format.code;
  return 1;
}

void Display::ClearDisplaySurface(int red, int green, int blue) {
  State& s = *state_;
  if (s.target == nullptr) return;
  const std::uint32_t value = FillValue(s.depth, s.code, red, green, blue);
  // The frame's quad usually covers the whole surface right after the clear;
  // the fill waits for the pixels to be touched, and a whole overwrite drops
  // it. Not while the output's pixel address is out, whose writes the late
  // fill would wipe.
  if (s.target == s.back_buffer.get() && s.slot == State::OutputSlot::kEmpty) {
    s.target->FillLater(value);
  } else {
    s.target->FillRaw(value);
  }
}

void Display::PresentDisplaySurface() {
  State& s = *state_;
  if (s.slot != State::OutputSlot::kEmpty) ReleaseOutput();
  s.target = s.back_buffer.get();
  s.current_width = s.screen_width;
  s.current_height = s.screen_height;
  s.pacer.Wait();
  // No wait for the display beam: the window system shows a frame whole when
  // it composes the screen, so the copy cannot tear.
  ShowFrame();
  s.target = s.back_buffer.get();
}

void Display::ShowFrame() {
  State& s = *state_;
  if (s.window == nullptr || !s.back_buffer) return;
  const Rect destination = DestinationRect();
  const Rect source = SourceRect().Intersect(s.back_buffer->bounds());
  if (destination.empty() || source.empty()) return;

  const std::int32_t width = destination.width();
  const std::int32_t height = destination.height();
  const PixelFormat format = s.back_buffer->format();
  if (!s.frame || s.frame->width() != width || s.frame->height() != height ||
      !(s.frame->format() == format)) {
    s.frame.reset();  // give the old frame's memory back before taking more
    s.frame = Surface::Create(width, height, format);
    if (!s.frame) return;
  }

  const int bytes = format.bytes_per_pixel();
  s.columns.resize(static_cast<std::size_t>(width));
  const std::int64_t source_width = source.width();
  for (std::int32_t i = 0; i < width; ++i) {
    const std::int64_t sx = source.left + (2 * std::int64_t{i} + 1) * source_width / (2 * width);
    s.columns[static_cast<std::size_t>(i)] = static_cast<std::ptrdiff_t>(sx * bytes);
  }

  const Surface& back = *s.back_buffer;
  Surface& frame = *s.frame;
  const auto& columns = s.columns;
  const std::int64_t gathers = std::int64_t{std::min(height, source.height())} * width;
  const std::int64_t min_parallel = gathers >= kParallelGathers ? 2 : std::int64_t{height} + 1;
  ParallelRange(height, min_parallel, [&](std::int64_t first, std::int64_t end) {
    switch (bytes) {
      case 2: GatherRows<2>(back, source, frame, columns, first, end); break;
      case 3: GatherRows<3>(back, source, frame, columns, first, end); break;
      default: GatherRows<4>(back, source, frame, columns, first, end); break;
    }
  });
  s.window->PresentFrame(frame, destination);
}

const DrawingOutput* Display::DisplaySurfaceOutput() {
  State& s = *state_;
  if (s.slot != State::OutputSlot::kEmpty || !s.back_buffer) return nullptr;
  Surface& back = *s.back_buffer;
  s.dc.emplace(back);
  s.slot = State::OutputSlot::kContext;
  s.output = SurfaceOutput(&*s.dc, this, back, s.depth, s.code);
  return &s.output;
}

void Display::ReleaseOutput() {
  State& s = *state_;
  s.dc.reset();
  s.slot = State::OutputSlot::kEmpty;
}

DeviceContext* Display::AcquireOutput() {
  State& s = *state_;
  if (s.slot == State::OutputSlot::kLocked && s.back_buffer) {
    s.dc.emplace(*s.back_buffer);
    s.slot = State::OutputSlot::kContext;
  }
  return s.dc ? &*s.dc : nullptr;
}

std::uint8_t* Display::ReleaseAndLockOutput() {
  State& s = *state_;
  s.dc.reset();
  if (!s.back_buffer) {
    s.slot = State::OutputSlot::kEmpty;
    return nullptr;
  }
  s.slot = State::OutputSlot::kLocked;
  return s.back_buffer->data();
}

void Display::OnPaint() {
  // Shows the last presented frame again; no pacing, nothing drawn.
  if (state_->open) ShowFrame();
}

void Display::OnSessionChange(int code) {
  State& s = *state_;
  if (code == kSessionLock) {
    if (s.sprites) s.sprites->SaveSpritePixels();
  } else if (code == kSessionUnlock) {
    if (s.back_buffer && s.back_buffer->lost()) s.back_buffer->Restore();
    if (s.sprites) s.sprites->RestoreSpritePixels();
  }
}

void Display::CloseDisplaySurface() {
  State& s = *state_;
  s.device.reset();
  if (s.sprites) s.sprites->ReleaseAllSprites();
  // An output still held would point into the back buffer that goes now.
  ReleaseOutput();
  s.target = nullptr;
  s.back_buffer.reset();
  s.frame.reset();
  if (s.open) {
    s.open = false;
    if (s.window != nullptr) s.window->Invalidate();
  }
  s.window = nullptr;
}

void Display::ShutdownDisplay() {
  State& s = *state_;
  if (s.uses == 0) return;
  CloseDisplaySurface();
  if (--s.uses == 0) s.adapter_made = false;
}

bool Display::adapter_ready() const { return state_->adapter_made; }
Surface* Display::DisplayBackBuffer() { return state_->back_buffer.get(); }
RenderDevice* Display::device() const { return state_->device.get(); }
void Display::set_device(std::unique_ptr<RenderDevice> device) { state_->device = std::move(device); }
int Display::DisplayDepth() const { return state_->depth; }
PixelFormatCode Display::pixel_format_code() const { return state_->code; }
PixelFormat Display::format() const { return state_->format; }
const DisplayAdapter& Display::adapter() const { return state_->adapter; }
Surface* Display::current_target() { return state_->target; }
std::int32_t Display::current_width() const { return state_->current_width; }
std::int32_t Display::current_height() const { return state_->current_height; }
StretchMargins Display::margins() const { return state_->margins; }
bool Display::is_open() const { return state_->open; }
FramePacer& Display::pacer() { return state_->pacer; }

SpriteTable& Display::sprites() {
  // InitDisplay makes the table; made here too so that no caller can meet a
  // display without one.
  if (!state_->sprites) state_->sprites = std::make_unique<SpriteTable>(*this);
  return *state_->sprites;
}

Rect Display::DestinationRect() const {
  const State& s = *state_;
  if (s.window == nullptr) return {};
  const StretchMargins& m = s.margins;
  Rect d = s.window->WindowRect();
  d.left = Add32(d.left, m.left);
  d.top = Add32(d.top, m.top);
  if (s.auto_stretch) {
    d.right = Sub32(Add32(d.right, m.left), Add32(m.right, m.left));
    d.bottom = Sub32(Add32(d.bottom, m.top), Add32(m.bottom, m.top));
  } else {
    d.right = Add32(d.left, s.current_width);
    d.bottom = Add32(d.top, s.current_height);
  }
  return d;
}

Rect Display::SourceRect() const {
  return {0, 0, state_->current_width, state_->current_height};
}

}  // namespace texcut
