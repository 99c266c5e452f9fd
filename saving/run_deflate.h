#pragma once

#include <cstddef>
#include <cstdint>

namespace texcut {

// Deflate (RFC 1951) whose only matches are runs of the byte before, the
// parse of zlib's Z_RLE strategy, which suits filtered picture rows best
// (see saving/png_stream.cpp), at four to six times zlib's speed. Each
// block takes the smallest of its dynamic Huffman, fixed Huffman and stored
// forms.
//
// Writes the blocks of `data` to `out`, which has room for
// DeflateRunsBound(size) bytes, and returns how many it wrote. They end on a
// byte boundary: with the final block when `last`, otherwise followed by an
// empty stored block (as a sync flush ends), so that the pieces of several
// calls, in order, make one stream. A piece never refers back into the one
// before it.
std::size_t DeflateRuns(const std::uint8_t* data, std::size_t size, bool last, std::uint8_t* out);

// Most bytes DeflateRuns may write for `size` bytes of data.
std::size_t DeflateRunsBound(std::size_t size);

}  // namespace texcut
