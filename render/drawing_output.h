#pragma once

#include <cstddef>
#include <cstdint>

#include "render/pixel_format.h"
#include "render/surface.h"

namespace texcut {

class DeviceContext;

// What hands out a drawing output (the display surface, a sprite) and takes
// it back again.
class OutputOwner {
 public:
  virtual ~OutputOwner() = default;
  // Gives the device context back (or unlocks the surface if it was locked
  // instead); the output may then be handed out again.
  virtual void ReleaseOutput() = 0;
  // Unlocks a locked surface and takes a new device context.
  virtual DeviceContext* AcquireOutput() = 0;
  // Gives the device context back and locks the surface; its pixel address.
  virtual std::uint8_t* ReleaseAndLockOutput() = 0;
};

inline constexpr std::int32_t kSurfaceOutputKind = 7;

// A drawing target as its owner hands it out: a device context and direct
// pixel access as a lock reported it when the output was made.
struct DrawingOutput {
  std::int32_t kind = kSurfaceOutputKind;
  DeviceContext* dc = nullptr;  // none when no context could be had
  OutputOwner* owner = nullptr;
  std::uint8_t* pixels = nullptr;
  std::ptrdiff_t pitch = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  int depth = 0;
  PixelFormatCode format = kFormatUnknown;
};

// The output of a surface drawn on through `dc`, given back to `owner`.
inline DrawingOutput SurfaceOutput(DeviceContext* dc, OutputOwner* owner, Surface& surface,
                                   int depth, PixelFormatCode format) {
  DrawingOutput out;
  out.dc = dc;
  out.owner = owner;
  out.pixels = surface.data();
  out.pitch = surface.pitch();
  out.width = surface.width();
  out.height = surface.height();
  out.depth = depth;
  out.format = format;
  return out;
}

}  // namespace texcut
