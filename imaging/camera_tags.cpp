/*
 * Looks up four EXIF tags through libexif and copies them into a CameraTags. The parsed data lives
 * only for the call, so text is copied out before it is released; a tag that is absent or of an
 * unexpected format leaves its field empty.
 */
#include "imaging/camera_tags.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <cmath>
#include <memory>

namespace texcut {

namespace {

struct ExifDataUnref {
  void operator()(ExifData* d) const { exif_data_unref(d); }
};

// Searches the directories in index order and returns the first match, which still belongs to `d`.
ExifEntry* Entry(ExifData* d, ExifTag tag) {
  for (int ifd = 0; ifd < EXIF_IFD_COUNT; ++ifd) {
    if (ExifEntry* e = exif_content_get_entry(d->ifd[ifd], tag)) return e;
  }
  return nullptr;
}

std::string Text(ExifData* d, ExifTag tag) {
  const ExifEntry* e = Entry(d, tag);
  if (e == nullptr || e->format != EXIF_FORMAT_ASCII || e->data == nullptr) return {};
  std::string text(reinterpret_cast<const char*>(e->data), e->size);
  // The explicit length 2 keeps the NUL in the set; a plain literal would end before it. "  X1
  // \0\0" becomes "X1".
  const auto end = text.find_last_not_of(std::string(" \0", 2));
  if (end == std::string::npos) return {};
  text.resize(end + 1);
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  const auto start = text.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : text.substr(start);
}

}  // namespace

CameraTags ReadCameraTags(const char* path) {
  CameraTags tags;
  const std::unique_ptr<ExifData, ExifDataUnref> data(exif_data_new_from_file(path));
  if (!data) return tags;
  tags.make = Text(data.get(), EXIF_TAG_MAKE);
  tags.model = Text(data.get(), EXIF_TAG_MODEL);
  tags.lens_model = Text(data.get(), EXIF_TAG_LENS_MODEL);
  // A rational is two 4-byte integers, so fewer than 8 bytes would be read past their end.
  if (const ExifEntry* e = Entry(data.get(), EXIF_TAG_FOCAL_LENGTH);
      e != nullptr && e->format == EXIF_FORMAT_RATIONAL && e->size >= 8) {
    const ExifRational r = exif_get_rational(e->data, exif_data_get_byte_order(data.get()));
    if (r.denominator != 0) {
      const double mm = static_cast<double>(r.numerator) / r.denominator;
      if (std::isfinite(mm) && mm > 0) tags.focal_length = mm;
    }
  }
  return tags;
}

}  // namespace texcut
