#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/output_size.h"
#include "app/projective_extraction.h"
#include "app/texture_files.h"
#include "finish/finishing.h"
#include "rectify/quad.h"
#include "rectify/resample_filter.h"

namespace texcut {

// A corner file records one cut so that it can be made again: the picture
// (with its size and SHA-256, so that a moved or changed picture is
// noticed), the four corners, the mapping, the output size and aspect rule,
// orientation and colour, and the output. docs/corner-file.md describes it,
// docs/corner-file.schema.json is its schema. A cut is written at the
// oldest version that holds it: kCornerFileVersion, or version 3 with a
// lens, finishing steps or a filter other than Lanczos-3; every version up to kNewestCornerFileVersion is read.
inline constexpr int kCornerFileVersion = 2;
inline constexpr int kNewestCornerFileVersion = 3;

// No corner file is larger: one is a few hundred bytes, and a bound keeps a
// huge file or endless device from being read into memory.
inline constexpr std::size_t kMaxCornerFileBytes = std::size_t{4} << 20;

enum class CutMapping { kClassic, kProjective };

// The picture as it was when the corners were marked.
struct PictureRecord {
  std::string path;  // as given; a relative path is taken from the current folder
  std::int32_t width = 0;  // 0 when not recorded
  std::int32_t height = 0;
  std::string sha256;  // 64 lower-case hex digits, empty when not recorded
  friend bool operator==(const PictureRecord&, const PictureRecord&) = default;
};

struct CornerFile {
  std::string program;  // what wrote the file, e.g. "texcut-cli 0.1.0"
  PictureRecord picture;
  CutMapping mapping = CutMapping::kProjective;
  // Projective: real numbers in picture pixels. Classic: whole numbers in
  // pixels of the N x N square, each 0 to N.
  Quad corners;
  SizeRequest size{std::nullopt, std::nullopt, 256};  // classic: N alone
  AspectRule aspect = AspectRule::kSquare;
  double ratio = 1;  // for AspectRule::kFixed
  std::optional<OutputSize> texture;  // classic only: the picture's resampled size
  // Whether the picture's EXIF orientation and colour profile are honoured
  // ("orientation": "exif" or "none", "colour": "srgb" or "none"). The
  // projective cut honours both unless told not to; the classic cut takes
  // the pixels as stored, and so do version 1 files, which predate both.
  PhotoOptions photo;
  std::string output;  // its extension gives the format (classic: always BMP)
  // The finishing steps on the cut (version 3 on; projective cuts only).
  FinishOptions finish;
  // What is written beside the output (version 3 on; projective cuts only).
  MaterialOutput maps;
  // Projective only, version 3 on: the lens the picture was taken through.
  LensSetting lens;
  // Projective only, version 3 on: the footprint filter (Lanczos-3 when the
  // file has none).
  ResampleFilter filter = ResampleFilter::kLanczos3;
  friend bool operator==(const CornerFile&, const CornerFile&) = default;
};

// The version a text was read as, with the cut migrated to the current one.
struct LoadedCornerFile {
  CornerFile file;
  int version = kCornerFileVersion;
};

// The version `file` is written at.
int CornerFileVersionOf(const CornerFile& file);

// Reads a corner file's JSON, of any version up to the current one; the cut
// or why not ("corners: ..." naming the field). Checks the fields' types and
// ranges, and what CheckCornerFile checks; refuses a key given twice in an
// object and a path holding a NUL character.
std::variant<LoadedCornerFile, std::string> ParseCornerFile(std::string_view json_text);
// The same from a file, which must be a regular file of at most
// kMaxCornerFileBytes. `unreadable`, when given, says whether the system
// refused to open or read it (the message then has its reason), as opposed
// to the file being no corner file.
std::variant<LoadedCornerFile, std::string> LoadCornerFile(const std::string& path,
                                                           bool* unreadable = nullptr);

// Why a line of a list or a file past kMaxCornerFileBytes is refused:
// "larger than a corner file may be (4 MiB)".
std::string TooLargeForCornerFile();

// The corner file at the current version: indented for a file of its own, or
// on one line for a JSON Lines list of jobs. JSON holds UTF-8 text only: a
// name that is not throws std::invalid_argument.
std::string FormatCornerFile(const CornerFile& file, bool one_line = false);

// Writes the file whole or not at all; false with the reason in `error`.
bool SaveCornerFile(const CornerFile& file, const std::string& path, std::string* error);

// What can be checked without the picture: corners, size, aspect, output
// name, and orientation and colour (which the classic cut does not honour). Nothing when the cut can go ahead.
std::optional<std::string> CheckCornerFile(const CornerFile& file);

// The name the output format goes by in a corner file: "bmp", "png", "tga".
std::string OutputFormatName(const CornerFile& file);

// "N", "WxH", "Wx" or "xH", as ParseSizeRequest reads it.
std::string FormatSizeRequest(const SizeRequest& size);

// The projective cut a corner file describes (mapping must be projective).
ProjectiveJob ToProjectiveJob(const CornerFile& file);

}  // namespace texcut
