#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/image_decoder.h"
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

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Names of the regular files in a folder, sorted; only those ending in
// `extension` (".png") when one is given. A missing folder lists nothing, so
// the tests over it fail rather than crash.
std::vector<std::string> FilesIn(const std::string& folder, const std::string& extension = "");

// Little-endian fields of file bytes.
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at);
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at);
void SetLe16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v);
void SetLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v);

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

// What a decoder alone makes of a file, driven the way the store drives it:
// probe, then decode into a buffer sized exactly as the store sizes it (so a
// write past it shows under the address sanitizer) and filled with `fill`.
struct DirectResult {
  bool accepted = false;
  bool decoded = false;  // a buffer was made and decode() ran
  bool complete = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;
  long position_after_probe = -1;  // of the file, after probe()
  std::vector<std::uint8_t> buffer;
  RgbImage image;            // the decoded pixels
  std::string buffer_fault;  // the first pad byte or spare-row byte written to, or ""

  const std::uint8_t* bgr(int x, int y) const {
    return &buffer[static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x)];
  }
};

// Opens `path` and drives `decoder` over it. A fill other than zero shows a
// write of zeroes to bytes outside the pixels.
DirectResult DecodeDirect(ImageDecoder& decoder, const std::string& path, std::uint8_t fill = 0);
// The same over an open file, offered to probe() as `path`. Without `decode`,
// or when the store would refuse the size, the picture is released after the
// probe instead.
DirectResult DecodeDirect(ImageDecoder& decoder, std::FILE* file, const char* path,
                          std::uint8_t fill = 0, bool decode = true);

struct CommandResult {
  int exit_code = -1;
  std::string out;  // standard output (standard error is left alone)
};
// Runs a shell command and collects its standard output.
CommandResult RunCommand(const std::string& command);
// A run of texcut-cli with `args` (quoted for the shell by the caller): its
// exit code, standard output and standard error.
struct CliOutcome {
  int code;
  std::string out;
  std::string err;
};
CliOutcome RunCli(const std::string& args);

// Quotes a string for the shell.
std::string ShellQuote(const std::string& s);

// Decodes a file with ImageMagick into 8-bit RGB, `options` coming between the
// input and the output (for example "-alpha off"). Width 0 on failure.
RgbImage DecodeWithImageMagick(const std::string& path, const std::string& options = "");

// Where two pictures first differ, or "" when they are equal.
std::string FirstDifference(const RgbImage& expected, const RgbImage& actual, int tolerance = 0);

}  // namespace texcut::test
