#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace texcut {

// The output size a HEIF file's primary item declares when that item is a
// grid of tiles, read from the file's own boxes (meta: pitm, iinf, iloc,
// idat); nothing when the primary item is no grid or the boxes cannot be
// read. libheif 1.15 sizes the picture it assembles by this declaration
// alone, not by the image-size property the store's bound is checked on.
std::optional<std::pair<std::uint32_t, std::uint32_t>> HeifGridOutputSize(const std::uint8_t* data,
                                                                          std::size_t size);

// The size of the picture libheif assembles for a derived primary item:
// a grid's declared output, an overlay's canvas, or for an identity that of
// the item it derives from (through identities, as libheif follows them);
// nothing when the primary is a coded image or the boxes cannot be read.
// libheif 1.15 holds none of these to the primary's image-size property.
std::optional<std::pair<std::uint32_t, std::uint32_t>> HeifDerivedOutputSize(
    const std::uint8_t* data, std::size_t size);

// Whether every item that the primary's derived images (grids, overlays,
// identities, and those they derive from) are made of is an image libheif
// decodes. libheif 1.15 asserts, ending the process, when one refers to an
// item that is none (found by fuzz_heif: an overlay of an item typed hvc0).
bool HeifDerivedSourcesAreImages(const std::uint8_t* data, std::size_t size);

}  // namespace texcut
