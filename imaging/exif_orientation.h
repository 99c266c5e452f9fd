#pragma once

#include <cstddef>
#include <cstdint>

namespace texcut {

// The orientation tag (1 to 8) of an EXIF block, read through libexif. The
// block may start with the "Exif\0\0" header of a JPEG APP1 segment or
// straight with the TIFF header, as PNG's eXIf and WebP's EXIF chunks hold
// it. 1 when the block is unreadable or has no tag, or the tag holds a value
// outside 1 to 8 (a damaged tag turns nothing).
int ExifOrientation(const std::uint8_t* data, std::size_t size);

}  // namespace texcut
