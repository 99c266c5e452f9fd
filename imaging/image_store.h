#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "imaging/decoder_registry.h"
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

  DecoderRegistry& registry_;
  std::vector<ImageRecord> slots_;
};

}  // namespace texcut
