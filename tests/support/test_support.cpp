#include "tests/support/test_support.h"

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace texcut::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "texcut-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TestImage(const std::string& relative) {
  return std::string(TEXCUT_TESTIMAGES) + "/" + relative;
}

std::string Fixture(const std::string& relative) {
  return std::string(TEXCUT_FIXTURES) + "/" + relative;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

RgbImage ParsePnm(const std::vector<std::uint8_t>& bytes) {
  RgbImage img;
  std::size_t pos = 0;
  auto skip_space = [&] {
    while (pos < bytes.size()) {
      if (bytes[pos] == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
      } else if (std::isspace(bytes[pos])) {
        ++pos;
      } else {
        break;
      }
    }
  };
  auto number = [&] {
    skip_space();
    long v = 0;
    bool any = false;
    while (pos < bytes.size() && std::isdigit(bytes[pos])) {
      v = v * 10 + (bytes[pos++] - '0');
      any = true;
    }
    return any ? v : -1;
  };
  if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '6' && bytes[1] != '5')) return img;
  const int channels = bytes[1] == '6' ? 3 : 1;
  pos = 2;
  const long w = number(), h = number(), maxval = number();
  if (w <= 0 || h <= 0 || maxval != 255) return img;
  ++pos;  // the single whitespace byte before the pixels
  const std::size_t need = static_cast<std::size_t>(w) * h * channels;
  if (bytes.size() < pos + need) return img;
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  img.rgb.resize(static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
    for (int c = 0; c < 3; ++c) {
      img.rgb[i * 3 + c] = bytes[pos + i * channels + (channels == 3 ? c : 0)];
    }
  }
  return img;
}

RgbImage ReadPnm(const std::string& path) { return ParsePnm(ReadFileBytes(path)); }

RgbImage ToRgb(const SourceImage& image) {
  RgbImage img;
  img.width = image.width();
  img.height = image.height();
  img.rgb.resize(static_cast<std::size_t>(img.width) * img.height * 3);
  std::size_t i = 0;
  for (int y = 0; y < img.height; ++y) {
    const std::uint32_t* row = image.row(y);
    for (int x = 0; x < img.width; ++x) {
      img.rgb[i++] = static_cast<std::uint8_t>(row[x] >> 16);
      img.rgb[i++] = static_cast<std::uint8_t>(row[x] >> 8);
      img.rgb[i++] = static_cast<std::uint8_t>(row[x]);
    }
  }
  return img;
}

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.out.append(chunk, n);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

RgbImage DecodeWithImageMagick(const std::string& path, const std::string& options) {
  const CommandResult r =
      RunCommand("convert " + ShellQuote(path) + " " + options + " -depth 8 ppm:- 2>/dev/null");
  if (r.exit_code != 0) return {};
  return ParsePnm(std::vector<std::uint8_t>(r.out.begin(), r.out.end()));
}

std::string FirstDifference(const RgbImage& expected, const RgbImage& actual, int tolerance) {
  std::ostringstream msg;
  if (expected.width != actual.width || expected.height != actual.height) {
    msg << "size " << actual.width << "x" << actual.height << ", expected " << expected.width
        << "x" << expected.height;
    return msg.str();
  }
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      const std::uint8_t* e = expected.at(x, y);
      const std::uint8_t* a = actual.at(x, y);
      for (int c = 0; c < 3; ++c) {
        if (std::abs(int{e[c]} - int{a[c]}) > tolerance) {
          msg << "pixel (" << x << "," << y << ") is " << int{a[0]} << "," << int{a[1]} << ","
              << int{a[2]} << ", expected " << int{e[0]} << "," << int{e[1]} << "," << int{e[2]};
          return msg.str();
        }
      }
    }
  }
  return "";
}

}  // namespace texcut::test
