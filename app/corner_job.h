#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/corner_file.h"

namespace texcut {

enum class CutStatus {
  kOk,
  kBadJob,          // the corner file's cut cannot be made as described
  kCannotLoad,      // the picture cannot be read
  kChangedPicture,  // the picture differs from the one recorded (strict runs)
  kNoMemory,
  kCannotWrite,
  kStopped,  // a stop request ended it; nothing was written
};

struct CutResult {
  CutStatus status = CutStatus::kOk;
  std::string message;                // why, when not kOk
  std::vector<std::string> warnings;  // about a cut that was made
  OutputSize size;                    // of the output made
};

// The SHA-256 of a picture file, or nothing with the reason; a batch passes
// one that remembers pictures it has already read.
using PictureHasher =
    std::function<std::optional<std::string>(const std::string& path, std::string* error)>;

struct CutOptions {
  // A picture whose SHA-256 differs from the recorded one fails the cut
  // instead of being a warning.
  bool strict = false;
  PictureHasher hasher;  // Sha256OfFile when empty
  // Whether the projective cut may use more threads than the caller's: a
  // batch running several cuts at once keeps each on its own thread.
  bool helper_threads = true;
  // Pictures kept decoded between cuts of the same picture (batches).
  DecodedPictures* decoded = nullptr;
  // Ends a projective cut under way (a batch told to stop); the classic
  // cut, quick at its bounded sizes, runs to its end.
  StopRequest stop;
};

// Makes the cut a corner file describes, after comparing the picture with
// its record.
CutResult RunCornerFile(const CornerFile& file, const CutOptions& options = {});

// The record of the picture at `path` as it is now: its size as stored (from
// the header where the format allows) and SHA-256; or why it cannot be read.
std::variant<PictureRecord, std::string> RecordPicture(const std::string& path);

// Why the picture now at the recorded path is not the one recorded, given
// its SHA-256 now; nothing when it is, or when no hash was recorded.
std::optional<std::string> PictureChange(const PictureRecord& recorded,
                                         const std::string& sha256_now);

// The corners of `file` in the units of the other mapping: the classic
// corners are pixels of the N x N square the whole picture is stretched
// over, so a corner moves by the picture's size over N (rounded to whole
// square pixels toward the classic side), N being `file`'s size: set the
// classic N before a cut goes to the classic mapping. The aspect rule and
// the classic texture size go where the mapping has none; orientation and
// colour become "none", as the classic corners lie on the stored pixels.
CornerFile WithMapping(const CornerFile& file, CutMapping mapping, OutputSize picture);

// Why the corners of `file` cannot go to `mapping`, or nothing: those of a
// projective cut of a photo turned upright by its orientation tag lie on
// the turned picture, and the classic cut reads the stored one.
std::optional<std::string> MappingChangeRefused(const CornerFile& file, CutMapping mapping);

}  // namespace texcut
