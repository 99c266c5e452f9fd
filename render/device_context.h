#pragma once

#include "render/surface.h"

namespace texcut {

// A drawing context over one surface: the state the drawing primitives keep
// while they draw on it (selected pen and brush, stretch mode, current
// position) and the raster operations they draw with.
class DeviceContext {
 public:
  explicit DeviceContext(Surface& surface) : surface_(&surface) {}
  Surface& surface() const { return *surface_; }

 private:
  Surface* surface_;
};

}  // namespace texcut
