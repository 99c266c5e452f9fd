/*
 * Helpers for the tests: scratch folders, file bytes, child processes, and pictures reduced to one
 * form, rows of red, green, blue bytes, so results from different decoders can be compared.
 * DecodeDirect drives a decoder and brings its output into that form; ToRgb and ParsePnm do the
 * same for source images and PNM data. DecodeWithImageMagick chains ShellQuote, RunCommand and
 * ParsePnm to get an independent reading, and FirstDifference then words the first mismatch.
 * Failures to read or parse mostly come back as empty results, so callers have to check for them.
 */
#include "tests/support/test_support.h"

#include <sys/wait.h>

#include <algorithm>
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
  // mkdtemp writes the unique suffix into the string itself, so path_ can be set only after it has
  // succeeded.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string TestImage(const std::string& relative) {
  return std::string(TEXCUT_TESTIMAGES) + "/" + relative;
}

std::string Fixture(const std::string& relative) {
  return std::string(TEXCUT_FIXTURES) + "/" + relative;
}

// A file that cannot be opened reads as no bytes, the same as an empty one.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The extension includes its dot, as path::extension() returns it; an empty one matches every
// regular file. A folder that cannot be opened gives an empty list. Sorting is needed because
// directory order is unspecified.
std::vector<std::string> FilesIn(const std::string& folder, const std::string& extension) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension)) {
      names.push_back(entry.path().filename());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The low byte comes first: 0x2C, 0x01 gives 0x012C, 300. at() throws when the field runs past the
// end.
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The upper half is widened to unsigned before the shift; as a promoted int, a value of 0x8000
  // or more would shift into the sign bit.
  return Le16(b, at) | std::uint32_t{Le16(b, at + 2)} << 16;
}

void SetLe16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<std::uint8_t>(v);
  b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void SetLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  SetLe16(b, at, static_cast<std::uint16_t>(v));
  SetLe16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

DirectResult DecodeDirect(ImageDecoder& decoder, const std::string& path, std::uint8_t fill) {
  const FilePtr file(std::fopen(path.c_str(), "rb"));
  return DecodeDirect(decoder, file.get(), path.c_str(), fill);
}

DirectResult DecodeDirect(ImageDecoder& decoder, std::FILE* file, const char* path,
                          std::uint8_t fill, bool decode) {
  DirectResult r;
  // Covers a failed fopen in the overload above: the result stays at its defaults.
  if (file == nullptr) return r;
  r.accepted = decoder.probe(file, path);
  // Recorded before anything else touches the file, and for refused files too, so tests can check
  // where probe left the stream.
  r.position_after_probe = std::ftell(file);
  if (!r.accepted) return r;
  r.width = decoder.width();
  r.height = decoder.height();
  const auto bytes = DecodeBufferBytes(r.width, r.height);
  // An accepted picture that is not going to be decoded is released here, since decode() will not
  // be called for it.
  if (!bytes || !decode) {
    decoder.release();
    return r;
  }
  r.stride = static_cast<std::int32_t>(DecodeStride(r.width));
  // Every byte starts as fill, so a changed byte outside the pixels betrays a stray write.
  r.buffer.assign(*bytes, fill);
  r.decoded = true;
  r.complete = decoder.decode(r.buffer.data(), r.stride);

  const auto width = static_cast<std::size_t>(r.width);
  const auto stride = static_cast<std::size_t>(r.stride);
  r.image.width = r.width;
  r.image.height = r.height;
  r.image.rgb.reserve(width * static_cast<std::size_t>(r.height) * 3);
  for (std::size_t i = 0; i < r.buffer.size() && r.buffer_fault.empty(); ++i) {
    const std::size_t y = i / stride;
    const std::size_t x = i % stride;
    // At width 3, bytes 0 to 8 of a row are pixels and the rest up to the stride is padding. Bytes
    // after the last row count as outside too. The loop ends at the first fault.
    const bool pixel = y < static_cast<std::size_t>(r.height) && x < 3 * width;
    if (!pixel && r.buffer[i] != fill) {
      r.buffer_fault = "byte " + std::to_string(x) + " of row " + std::to_string(y) + " was written";
    }
  }
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      const std::uint8_t* p = r.bgr(x, y);
      // The buffer holds blue, green, red; the image wants red first. This runs even when decode()
      // returned false, so partial output can be examined.
      r.image.rgb.insert(r.image.rgb.end(), {p[2], p[1], p[0]});
    }
  }
  return r;
}

// Takes binary P6 (colour) and P5 (grey) with a maximum of 255. Anything else, or too few pixel
// bytes, returns the image still empty; extra bytes at the end are ignored.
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
    // A missing number becomes -1, which the checks on size and maxval below both reject.
    return any ? v : -1;
  };
  if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '6' && bytes[1] != '5')) return img;
  const int channels = bytes[1] == '6' ? 3 : 1;
  pos = 2;
  const long w = number(), h = number(), maxval = number();
  if (w <= 0 || h <= 0 || maxval != 255) return img;
  // Exactly one byte is skipped, not skip_space(), because the first pixel byte may itself equal a
  // space or '#'.
  ++pos;  // the single whitespace byte before the pixels
  const std::size_t need = static_cast<std::size_t>(w) * h * channels;
  if (bytes.size() < pos + need) return img;
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  img.rgb.resize(static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
    for (int c = 0; c < 3; ++c) {
      // A grey sample is repeated in all three channels.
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
      // Red sits in bits 16 to 23, so 0x00112233 becomes 0x11, 0x22, 0x33; the top byte is
      // dropped.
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
  // A command ended by a signal has no exit status and reports -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

CliOutcome RunCli(const std::string& args) {
  TempDir dir;
  const std::string err_file = dir.file("err");
  // args reaches the shell unquoted, so it can hold several arguments and callers must quote paths
  // themselves. Errors go to a file because RunCommand captures only standard output; it must be
  // read before dir is destroyed.
  const auto r = RunCommand(std::string(TEXCUT_CLI) + " " + args + " 2>" + ShellQuote(err_file));
  const auto err = ReadFileBytes(err_file);
  return {r.exit_code, r.out, std::string(err.begin(), err.end())};
}

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      // A quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
      // added, and reopened: it's becomes 'it'\''s'.
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// options is inserted as is and may hold several words. -depth 8 yields the maximum of 255 that
// ParsePnm insists on.
RgbImage DecodeWithImageMagick(const std::string& path, const std::string& options) {
  const CommandResult r =
      RunCommand("convert " + ShellQuote(path) + " " + options + " -depth 8 ppm:- 2>/dev/null");
  if (r.exit_code != 0) return {};
  return ParsePnm(std::vector<std::uint8_t>(r.out.begin(), r.out.end()));
}

std::string FirstDifference(const RgbImage& expected, const RgbImage& actual, int tolerance) {
  std::ostringstream msg;
  // Sizes are compared first, since the loops below use the expected size to index both pictures.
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
        // The tolerance applies to each channel alone: with 2, a difference of 2 in all three
        // passes and 3 in one fails. The int conversion keeps negative differences intact.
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
