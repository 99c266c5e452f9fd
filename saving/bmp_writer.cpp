#include "saving/bmp_writer.h"

namespace texcut {

int ReadSpritePixels(const SurfaceView&, std::uint8_t*) { return 0; }
int WriteSurfaceBmp(const SurfaceView&, const char*) { return 0; }

}  // namespace texcut
