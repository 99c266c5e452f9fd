#pragma once

namespace texcut {

class SpriteTable;

// Writes sprite `number` as a 24-bit BMP file (see WriteSurfaceBmp). 1 when
// the whole file was written, 0 otherwise (no path, no such sprite, any
// failure), with no file created when the sprite is missing.
int WriteSpriteBmp(SpriteTable& sprites, int number, const char* path);

}  // namespace texcut
