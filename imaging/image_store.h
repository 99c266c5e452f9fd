#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/geometry.h"
#include "imaging/decoder_registry.h"
#include "imaging/picture_region.h"
#include "imaging/source_image.h"

namespace texcut {

// One slot of the store. The size fields are what the picture reported when it
// was stored; users read the picture itself through its handle.
struct ImageRecord {
  std::unique_ptr<SourceImage> image;  // empty slot when null
  std::int16_t width = 0;
  std::int16_t height = 0;
  std::int16_t depth = 0;
};

// How the last load went, beyond the picture it gave.
struct LoadReport {
  enum class Outcome {
    kWhole,       // the picture as the file holds it
    kDamaged,     // the decoder stopped short; what it did not reach is black
    kUnreadable,  // none of the picture came: the picture made is all black
    kRefused,     // no picture
  };
  Outcome outcome = Outcome::kWhole;
  std::string reason;  // why, when known (the system's or the library's words)
};

// Loaded pictures under small numbers the caller chooses.
class ImageStore {
 public:
  static constexpr int kInitialCapacity = 10;
  static constexpr int kGrowth = 10;

  // The registry must outlive the store.
  explicit ImageStore(DecoderRegistry& registry);
  ImageStore(const ImageStore&) = delete;
  ImageStore& operator=(const ImageStore&) = delete;

  // Loads the file into slot `number` (0 or greater), releasing what the slot
  // held. Returns the picture's handle, or nullptr on any failure, in which
  // case the slot is left empty.
  SourceHandle LoadPicture(int number, const char* path);

  // The width and height LoadPicture would give the file, found the same
  // way but from the header where a decoder takes the file (bitmap and icon
  // files are loaded to find it); nothing where LoadPicture would fail
  // before decoding. Stores nothing.
  std::optional<std::pair<std::int32_t, std::int32_t>> PictureSize(const char* path);

  // Part of a picture, for a caller that needs no more of it (the
  // perspective mode), in two steps. OpenPart selects the file's decoder
  // and gives the picture's size from its header, keeping the file open
  // for DecodePart, when that decoder can read part of a picture
  // (ImageDecoder::reads_part) and the picture is one LoadPicture would
  // decode; nothing otherwise (bitmap and icon files, other decoders'
  // files, refused ones: last_load says why), when the caller is to load
  // the picture whole. The next load of any kind drops what it opened.
  std::optional<std::pair<std::int32_t, std::int32_t>> OpenPart(const char* path);
  // `part` of what OpenPart opened, clipped to the picture, as a region at
  // full scale holding the pixels LoadPicture's picture has there; the
  // decoder's account in last_load. Nothing when nothing was opened, no
  // part of the picture is asked for, or there is no memory for it.
  std::optional<PictureRegion> DecodePart(const Rect& part);

  // What the last LoadPicture, PictureSize, OpenPart or DecodePart found. The classic program
  // takes a damaged or unreadable picture as the black-filled picture it is
  // given; the perspective mode refuses the one and warns of the other.
  const LoadReport& last_load() const { return last_; }

  // Refuses, before its memory is taken, a picture whose file is smaller
  // than its decoder finds plausible (ImageDecoder::least_file_bytes): the
  // perspective mode, whose loaders the classic limits do not bind, keeps
  // a header of a few bytes from claiming gigabytes. Off by default.
  void RefuseImplausibleFiles(bool refuse) { refuse_implausible_ = refuse; }

  void FreePicture(int number);
  void FreeAllPictures();

  int capacity() const { return static_cast<int>(slots_.size()); }
  // The slot, or nullptr beyond the table.
  const ImageRecord* record(int number) const;

 private:
  ImageRecord& Slot(int number);
  std::unique_ptr<SourceImage> LoadThroughDecoders(const char* path);
  // The accepted picture from a decoder that writes words itself.
  std::unique_ptr<SourceImage> LoadWords(ImageDecoder& decoder, std::int32_t width,
                                         std::int32_t height);

  // Lets go of the selected decoder's picture and the open file.
  void DropOpened(ImageDecoder& decoder);

  // After an accepting probe: whether the file is too small for the
  // picture, with the reason in last_ (the picture is then released).
  bool Implausible(ImageDecoder& decoder);
  // The decoder's account of a decode() that returned `complete`.
  void NoteDecode(ImageDecoder& decoder, bool complete);

  DecoderRegistry& registry_;
  std::vector<ImageRecord> slots_;
  LoadReport last_;
  bool refuse_implausible_ = false;
};

}  // namespace texcut
