#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/source_image.h"

namespace texcut::test {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Paths into the shared public suites and the project's own fixtures.
std::string TestImage(const std::string& relative);
std::string Fixture(const std::string& relative);

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// 8-bit RGB pixels, rows top to bottom, 3 bytes per pixel.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const {
    return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  }
};

// Binary PPM (P6) or PGM (P5) of depth 255; width 0 when unreadable.
RgbImage ReadPnm(const std::string& path);
RgbImage ParsePnm(const std::vector<std::uint8_t>& bytes);
// The picture's colour channels (an icon's alpha is ignored).
RgbImage ToRgb(const SourceImage& image);

struct CommandResult {
  int exit_code = -1;
  std::string out;  // standard output (standard error is left alone)
};
// Runs a shell command and collects its standard output.
CommandResult RunCommand(const std::string& command);
// Quotes a string for the shell.
std::string ShellQuote(const std::string& s);

// Decodes a file with ImageMagick into 8-bit RGB, `options` coming between the
// input and the output (for example "-alpha off"). Width 0 on failure.
RgbImage DecodeWithImageMagick(const std::string& path, const std::string& options = "");

// Where two pictures first differ, or "" when they are equal.
std::string FirstDifference(const RgbImage& expected, const RgbImage& actual, int tolerance = 0);

}  // namespace texcut::test
