#include "app/session.h"

#include "imaging/standard_decoders.h"

namespace texcut {

Session::Session(DisplayAdapter adapter)
    : store_(registry_), display_(clock_, adapter), renderer_(display_) {
  RegisterStandardDecoders(registry_);
  display_.InitDisplay();
  renderer_.InitQuadRenderer();
}

Session::~Session() { Shutdown(); }

void Session::ShutdownRendering() {
  // A drawing left open holds a device context of a surface about to go.
  drawing_.EndDrawing();
  renderer_.FreeAllQuadSprites();
  display_.ShutdownDisplay();
}

void Session::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  ShutdownRendering();
  store_.FreeAllPictures();
}

}  // namespace texcut
