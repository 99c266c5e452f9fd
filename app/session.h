#pragma once

#include "imaging/decoder_registry.h"
#include "imaging/image_store.h"
#include "render/display.h"
#include "render/drawing.h"
#include "render/frame_pacer.h"
#include "render/quad_renderer.h"

namespace texcut {

// Everything a run of the program owns, started in the program's order:
// drawing defaults, decoder registry and picture store, the decoders (TGA,
// TIFF, PNG, JPEG), the display (with its sprite table), the quad renderer.
// Members are destroyed in reverse, so the renderer goes before the display
// whose sprites it borrows. A window the display surface was opened in must
// outlive the session (or Shutdown must run first): closing still talks to it.
class Session {
 public:
  explicit Session(DisplayAdapter adapter = {});
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Ends a drawing left open, frees every quad sprite and shuts the display
  // down (device, sprites, surfaces), in that order. Safe to call twice.
  void ShutdownRendering();
  // ShutdownRendering, then frees every picture. Safe to call twice.
  void Shutdown();

  Drawing& drawing() { return drawing_; }
  DecoderRegistry& registry() { return registry_; }
  ImageStore& store() { return store_; }
  Display& display() { return display_; }
  QuadRenderer& renderer() { return renderer_; }

 private:
  SteadyTickClock clock_;
  Drawing drawing_;
  DecoderRegistry registry_;
  ImageStore store_;
  Display display_;
  QuadRenderer renderer_;
  bool shut_down_ = false;
};

}  // namespace texcut
