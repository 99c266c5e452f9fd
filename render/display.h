#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "render/device_context.h"
#include "render/display_window.h"
#include "render/drawing_output.h"
#include "render/frame_pacer.h"
#include "base/geometry.h"
#include "render/pixel_format.h"
#include "render/surface.h"

namespace texcut {

class RenderDevice;
class SpriteTable;

// Offsets between the window's outer edges and the shown display surface,
// measured when the surface is opened.
struct StretchMargins {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

// What the display adapter offers. The defaults are this system's; tests
// change them to reach the failure paths.
struct DisplayAdapter {
  bool available = true;                  // false: InitDisplay makes no adapter
  std::int32_t max_surface_side = 16384;  // larger surfaces cannot be made
};

// The one display surface of the program: an N x N off-screen surface in the
// desktop's format that everything in the editor is drawn into, stretched
// over the editor window's client area at every present. Owns the sprite
// table and the slot of the render device that draws into it.
class Display final : public OutputOwner, public DisplayEvents {
 public:
  explicit Display(TickClock& clock, DisplayAdapter adapter = {});
  ~Display() override;
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Makes the adapter (once; counted) and the empty sprite table. Non-zero
  // when the adapter exists.
  int InitDisplay();
  // Opens the display surface of width x height in `window`. 1 on success;
  // 0 (with everything given back) on failure.
  int OpenDisplaySurface(DisplayWindow* window, std::int32_t x, std::int32_t y,
                         std::int32_t width, std::int32_t height, int auto_stretch,
                         std::int32_t right_offset, std::int32_t bottom_offset);
  // Fills the current target with the colour packed for the desktop format.
  void ClearDisplaySurface(int red, int green, int blue);
  // Shows the display surface stretched over the destination rectangle.
  void PresentDisplaySurface();
  // The display surface's drawing output, or nullptr while one is held.
  const DrawingOutput* DisplaySurfaceOutput();
  void CloseDisplaySurface();
  void ShutdownDisplay();

  // The adapter exists (InitDisplay ran and made it).
  bool adapter_ready() const;
  Surface* DisplayBackBuffer();
  // The render device slot: the quad renderer creates the device; closing
  // the display surface releases it before anything else.
  RenderDevice* device() const;
  void set_device(std::unique_ptr<RenderDevice> device);

  int DisplayDepth() const;
  PixelFormatCode pixel_format_code() const;
  // The desktop format the display surface and every sprite are made in.
  PixelFormat format() const;
  const DisplayAdapter& adapter() const;

  // The surface clearing and grabbing work on, and its size.
  Surface* current_target();
  std::int32_t current_width() const;
  std::int32_t current_height() const;

  StretchMargins margins() const;
  // Worked out afresh from the window's current place.
  Rect DestinationRect() const;
  Rect SourceRect() const;
  bool is_open() const;

  SpriteTable& sprites();
  FramePacer& pacer();

  // OutputOwner: the screen output's release, acquire, release-and-lock.
  void ReleaseOutput() override;
  DeviceContext* AcquireOutput() override;
  std::uint8_t* ReleaseAndLockOutput() override;

  // DisplayEvents: called by the window system.
  void OnPaint() override;
  void OnSessionChange(int code) override;

 private:
  // Stretches the back buffer over the destination and hands it to the window.
  void ShowFrame();

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace texcut
