#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/corner_set.h"
#include "app/session.h"
#include "render/display_window.h"

namespace texcut {

// The numbers under which the program keeps its objects.
inline constexpr int kPictureNumber = 1;
inline constexpr int kTextureSprite = 1;
inline constexpr int kQuadNumber = 1;
inline constexpr int kResultSprite = 2;

// Edge lengths the user can pick: 64 to 4096, powers of two.
inline constexpr std::int32_t kMinTextureSize = 64;
inline constexpr std::int32_t kMaxTextureSize = 4096;
constexpr bool IsTextureSize(std::int32_t n) {
  return n >= kMinTextureSize && n <= kMaxTextureSize && (n & (n - 1)) == 0;
}

struct TextureDimensions {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

enum class SetupResult { kOk, kNoBackBuffer, kCannotLoad };

// Opens the N x N display surface in `window`, stretched over its client
// area. False when the back buffer cannot be made.
bool OpenEditorSurface(Session& session, DisplayWindow& window, std::int32_t n);

// After OpenEditorSurface: creates the render device, loads the picture,
// stretches it over the texture sprite (the device's largest texture, or
// `texture` when given) and wraps it in the quad sprite showing the whole
// texture.
SetupResult PrepareTexture(Session& session, const char* picture_path,
                           std::optional<TextureDimensions> texture = std::nullopt);

// What the editor's frames leave behind: their renderer states and the quad
// over the whole display surface; for runs that skip the editor.
void ApplyEditorStates(Session& session, std::int32_t n);

// Renders the region marked by `corners` onto the whole display surface and
// grabs it into the result sprite. False when the grab failed.
bool RenderExtraction(Session& session, std::int32_t n, const CornerSet& corners);

// Writes the result sprite as a 24-bit BMP file; false on any failure.
bool SaveExtraction(Session& session, const char* path);

// The whole job without a screen: picture in, N x N texture out.
struct ExtractionJob {
  std::string input;
  std::string output;
  std::int32_t size = 256;
  std::optional<CornerSet> corners;  // the editor's starting square if not given
  std::optional<TextureDimensions> texture;
};

enum class ExtractionStatus { kOk, kNoBackBuffer, kCannotLoad, kCannotRender, kCannotWrite };

// On kCannotWrite, `write_error` (when given) gets the system's reason, an
// errno value.
ExtractionStatus RunExtraction(const ExtractionJob& job, int* write_error = nullptr);

}  // namespace texcut
