#include "saving/sprite_bmp.h"

#include "render/sprites.h"
#include "saving/bmp_writer.h"

namespace texcut {

int WriteSpriteBmp(SpriteTable& sprites, int number, const char* path) {
  if (path == nullptr) return 0;
  const SpriteRecord* record = sprites.FindSprite(number);
  if (record == nullptr) return 0;
  // Sprites are in the desktop format; the surface's view says how to read it.
  return WriteSurfaceBmp(record->surface->View(), path);
}

}  // namespace texcut
