#include "app/extraction.h"

#include <cerrno>

#include "app/editor_frame.h"
#include "app/offscreen_window.h"
#include "render/render_device.h"
#include "render/sprites.h"
#include "saving/sprite_bmp.h"

namespace texcut {

bool OpenEditorSurface(Session& session, DisplayWindow& window, std::int32_t n) {
  return session.display().OpenDisplaySurface(&window, 0, 0, n, n, 1, 0, 0) == 1;
}

SetupResult PrepareTexture(Session& session, const char* picture_path,
                           std::optional<TextureDimensions> texture) {
  QuadRenderer& renderer = session.renderer();
  renderer.BeginQuadScene();  // the first scene creates the device
  RenderDevice* device = renderer.device();
  if (device == nullptr) {
    renderer.EndQuadScene();
    return SetupResult::kNoBackBuffer;
  }
  const DeviceCaps caps = device->GetCaps();
  SourceHandle picture = session.store().LoadPicture(kPictureNumber, picture_path);
  if (picture == nullptr) {
    renderer.EndQuadScene();
    return SetupResult::kCannotLoad;
  }
  const TextureDimensions size =
      texture.value_or(TextureDimensions{static_cast<std::int32_t>(caps.max_texture_width),
                                         static_cast<std::int32_t>(caps.max_texture_height)});
  SpriteTable& sprites = session.display().sprites();
  // A texture sprite that cannot be made shows as an empty picture, as the
  // quad then has nothing to draw.
  sprites.MakeSprite(kTextureSprite, size.width, size.height, kSpriteTexture);
  Drawing& drawing = session.drawing();
  drawing.BeginDrawing(sprites.SpriteDrawingOutput(kTextureSprite));
  drawing.PaintImage(picture, 0, 0, size.width, size.height);
  drawing.EndDrawing();
  renderer.CreateQuadSprite(kQuadNumber, kTextureSprite);
  renderer.EndQuadScene();
  return SetupResult::kOk;
}

void ApplyEditorStates(Session& session, std::int32_t n) {
  QuadRenderer& renderer = session.renderer();
  renderer.BeginQuadScene();
  SetEditorStates(session);
  renderer.ResizeQuadSprite(kQuadNumber, n, n);
  renderer.EndQuadScene();
}

bool RenderExtraction(Session& session, std::int32_t n, const CornerSet& corners) {
  QuadRenderer& renderer = session.renderer();
  if (QuadSprite* quad = renderer.FindQuadSprite(kQuadNumber)) {
    // Vertex order is the strip's: top left, top right, bottom left, bottom
    // right. Corner / N is exact in a float, N being a power of two.
    const Point takes[4] = {corners.p1, corners.p2, corners.p4, corners.p3};
    for (int v = 0; v < 4; ++v) {
      quad->vertices[v].tu = static_cast<float>(takes[v].x) / static_cast<float>(n);
      quad->vertices[v].tv = static_cast<float>(takes[v].y) / static_cast<float>(n);
    }
  }
  Display& display = session.display();
  display.ClearDisplaySurface(0, 0, 0);
  // Beginning the scene turns colour keying back on: the texture's black
  // texels leave the black background showing.
  renderer.BeginQuadScene();
  renderer.DrawQuadSprite(kQuadNumber, 0, 0);
  renderer.EndQuadScene();
  return display.sprites().SpriteFromDisplay(kResultSprite, 0, 0, n, n) != nullptr;
}

bool SaveExtraction(Session& session, const char* path) {
  return WriteSpriteBmp(session.display().sprites(), kResultSprite, path) == 1;
}

ExtractionStatus RunExtraction(const ExtractionJob& job, int* write_error) {
  // The window outlives the session, whose shutdown still talks to it.
  OffscreenWindow window;
  Session session;
  if (!OpenEditorSurface(session, window, job.size)) return ExtractionStatus::kNoBackBuffer;
  switch (PrepareTexture(session, job.input.c_str(), job.texture)) {
    case SetupResult::kOk: break;
    case SetupResult::kNoBackBuffer: return ExtractionStatus::kNoBackBuffer;
    case SetupResult::kCannotLoad: return ExtractionStatus::kCannotLoad;
  }
  ApplyEditorStates(session, job.size);
  if (!RenderExtraction(session, job.size, job.corners.value_or(InitialCornerSet(job.size)))) {
    return ExtractionStatus::kCannotRender;
  }
  errno = 0;
  if (!SaveExtraction(session, job.output.c_str())) {
    // Taken now: the session's shutdown may change errno.
    if (write_error) *write_error = errno != 0 ? errno : EIO;
    return ExtractionStatus::kCannotWrite;
  }
  return ExtractionStatus::kOk;
}

}  // namespace texcut
