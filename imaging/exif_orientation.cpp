#include "imaging/exif_orientation.h"

#include <libexif/exif-data.h>

#include <cstring>
#include <memory>
#include <vector>

#include "imaging/orientation.h"

namespace texcut {

namespace {

struct ExifDataReleaser {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};

// EXIF blocks beyond this are not read: a real one is under 64 KiB (a JPEG
// segment's limit), and no orientation sits beyond the first IFD.
constexpr std::size_t kMaxExifBytes = std::size_t{1} << 20;

}  // namespace

int ExifOrientation(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < 8 || size > kMaxExifBytes) return kOrientationAsStored;
  static constexpr std::uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  // libexif looks for the "Exif" header (or a JPEG around it); a bare TIFF
  // block is given one.
  std::vector<std::uint8_t> framed;
  if (std::memcmp(data, kHeader, sizeof kHeader) != 0) {
    framed.assign(kHeader, kHeader + sizeof kHeader);
    framed.insert(framed.end(), data, data + size);
    data = framed.data();
    size = framed.size();
  }
  std::unique_ptr<ExifData, ExifDataReleaser> exif(exif_data_new());
  if (!exif) return kOrientationAsStored;
  // Read the tags as they are, without repairs.
  exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(exif.get(), data, static_cast<unsigned int>(size));
  ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (entry == nullptr || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 ||
      entry->data == nullptr || entry->size < 2) {
    return kOrientationAsStored;
  }
  const int value = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
  return ValidOrientation(value) ? value : kOrientationAsStored;
}

}  // namespace texcut
