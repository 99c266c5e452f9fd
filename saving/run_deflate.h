#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace texcut {

// Deflate (RFC 1951) whose only matches are runs of the byte before, the
// parse of zlib's Z_RLE strategy, which suits filtered picture rows best
// (see saving/png_stream.cpp), at four to six times zlib's speed. Each
// block takes the smallest of its dynamic Huffman, fixed Huffman and stored
// forms.
//
// Appends the blocks of `data` to `out`, ending on a byte boundary: with the
// final block when `last`, otherwise followed by an empty stored block (as a
// sync flush ends), so that the pieces of several calls, in order, make one
// stream. A piece never refers back into the one before it.
void DeflateRuns(const std::uint8_t* data, std::size_t size, bool last,
                 std::vector<std::uint8_t>& out);

// Most bytes DeflateRuns may append for `size` bytes of data.
std::size_t DeflateRunsBound(std::size_t size);

}  // namespace texcut
