/*
 * Picks a picture format from a file name and hands a surface to that format's writer.
 * FormatFromPath and WriteImageFile are separate steps, so a caller may pass a format the name
 * doesn't suggest. Each format's branch returns its writer's result and leaves the reason for a
 * failure to it. CanWriteSurface is the readability check that the BMP branch here shares with
 * WriteSurfacePng.
 */
#include "saving/image_file.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#include "saving/bmp_writer.h"
#include "saving/png_writer.h"
#include "saving/tga_writer.h"

namespace texcut {

namespace {

// A new format needs an entry here, its name in KnownExtensions and a case in WriteImageFile.
constexpr std::array<std::pair<std::string_view, ImageFileFormat>, 3> kExtensions = {{
    {".bmp", ImageFileFormat::kBmp},
    {".png", ImageFileFormat::kPng},
    {".tga", ImageFileFormat::kTga},
}};

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // Folds ASCII letters only, whatever the locale: 'P' (80) becomes 'p' (112).
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  // With both ends given, texts of unequal length compare as different instead of reading past the
  // shorter.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

bool WriteBmp(const SurfaceView& surface, const char* path, std::string* error) {
  if (!CanWriteSurface(surface, error)) return false;
  if (path == nullptr || *path == '\0') {
    if (error != nullptr) *error = "no file name given";
    return false;
  }
  return WriteBmpFile(surface, path, error);
}

}  // namespace

std::optional<ImageFileFormat> FormatFromPath(std::string_view path) {
  // The file name's own extension: not a folder's, and not a hidden file's
  // leading dot (".png" alone names no PNG file).
  const std::string extension = std::filesystem::path(path).extension().string();
  // A name without an extension gives an empty string here, which equals no entry.
  for (const auto& [known, format] : kExtensions) {
    if (EqualIgnoringCase(extension, known)) return format;
  }
  return std::nullopt;
}

std::string_view KnownExtensions() { return ".bmp, .png, .tga"; }

bool WriteImageFile(const SurfaceView& surface, const char* path, ImageFileFormat format,
                    std::string* error) {
  switch (format) {
    case ImageFileFormat::kBmp:
      return WriteBmp(surface, path, error);
    case ImageFileFormat::kPng:
      return WriteSurfacePng(surface, path, error);
    case ImageFileFormat::kTga:
      return WriteSurfaceTga(surface, path, error);
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  if (error != nullptr) *error = "unknown image file format";
  return false;
}

bool CanWriteSurface(const SurfaceView& surface, std::string* error) {
  std::uint8_t probe = 0;  // reading no rows only checks that the surface can be read
  if (ReadFileRows(surface, 0, 0, &probe)) return true;
  if (error != nullptr) *error = "the picture's pixels can't be read";
  return false;
}

}  // namespace texcut
