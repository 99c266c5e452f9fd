#include "saving/run_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace texcut {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the piece to `stream`, checking that it kept within its bound:
// the buffer has exactly the room the bound gives, so a write past it shows
// under the address sanitizer.
void Deflate(const std::uint8_t* data, std::size_t size, bool last, Bytes& stream) {
  const std::size_t bound = DeflateRunsBound(size);
  const auto out = std::make_unique<std::uint8_t[]>(bound);
  const std::size_t written = DeflateRuns(data, size, last, out.get());
  ASSERT_LE(written, bound);
  stream.insert(stream.end(), out.get(), out.get() + written);
}

// What zlib's inflate makes of a raw deflate stream: the bytes, and whether
// the stream ended with its final block exactly at the end of the input.
struct Inflated {
  Bytes bytes;
  bool ended = false;
};

Inflated Inflate(const Bytes& stream, std::size_t expected_size) {
  Inflated got;
  got.bytes.resize(expected_size + 1);  // room for one byte too many
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return got;
  z.next_in = const_cast<Bytes::value_type*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = got.bytes.data();
  z.avail_out = static_cast<uInt>(got.bytes.size());
  got.ended = inflate(&z, Z_FINISH) == Z_STREAM_END && z.avail_in == 0;
  got.bytes.resize(z.total_out);
  inflateEnd(&z);
  return got;
}

std::size_t ZlibRleSize(const Bytes& data) {
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE);
  Bytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytes::value_type*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  const std::size_t size = z.total_out;
  deflateEnd(&z);
  return size;
}

// Rows of a filtered photo: small differences around zero, with flat
// stretches where the picture is even.
Bytes FilteredRows(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 3.0);
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    const bool flat = (i / 300) % 4 == 0;
    bytes[i] = flat ? 0 : static_cast<std::uint8_t>(static_cast<int>(noise(random)));
  }
  return bytes;
}

Bytes RandomBytes(std::size_t size, std::uint32_t seed, int values = 256) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random() % values);
  return bytes;
}

// Symbols with counts 1, 1, 2, 3, 5, 8, ...: Huffman's code for them is 24
// bits deep, more than deflate allows, so the lengths must be cut.
Bytes FibonacciCounts() {
  Bytes bytes;
  std::uint32_t a = 1, b = 1;
  for (int symbol = 0; symbol < 25; ++symbol) {
    bytes.insert(bytes.end(), a, static_cast<std::uint8_t>(symbol * 10));
    const std::uint32_t c = a + b;
    a = b;
    b = c;
  }
  std::shuffle(bytes.begin(), bytes.end(), std::mt19937(3));  // few runs
  return bytes;
}

Bytes Runs(std::initializer_list<int> lengths) {
  Bytes bytes;
  std::uint8_t value = 1;
  for (int length : lengths) bytes.insert(bytes.end(), static_cast<std::size_t>(length), value++);
  return bytes;
}

struct Case {
  const char* what;
  Bytes data;
};

std::vector<Case> Cases() {
  return {
      {"nothing", {}},
      {"one byte", {42}},
      {"a short text", Bytes{'a', 'b', 'r', 'a', 'c', 'a', 'd', 'a', 'b', 'r', 'a'}},
      // Fixed codes of every length: 8 bits up to 143, 9 bits above, runs
      // of 7 and 8 bits.
      {"few bytes of every kind", Bytes{0, 143, 144, 200, 255, 255, 255, 255, 9, 9, 9, 9, 9, 9,
                                        9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,
                                        9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 1}},
      {"runs about the shortest and longest", Runs({1, 2, 3, 4, 258, 259, 260, 516, 1000, 2, 1})},
      {"one long run", Bytes(100000, 0)},
      {"random bytes, stored", RandomBytes(200000, 1)},
      {"sixteen values, many blocks", RandomBytes(100000, 2, 16)},
      {"lengths over the limit", FibonacciCounts()},
      {"filtered rows", FilteredRows(300000, 4)},
  };
}

// zlib's inflate gets every input back, whether in one piece or in several
// pieces joined, and the stream ends with its last piece.
TEST(DeflateRuns, InflatesBackWholeOrInPieces) {
  for (const Case& c : Cases()) {
    for (const std::size_t pieces : {1, 2, 7}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(pieces) + " pieces");
      Bytes stream;
      const std::size_t step = (c.data.size() + pieces - 1) / pieces;
      for (std::size_t p = 0; p < pieces; ++p) {
        const std::size_t begin = std::min(c.data.size(), p * step);
        const std::size_t end = std::min(c.data.size(), begin + step);
        Deflate(c.data.data() + begin, end - begin, p + 1 == pieces, stream);
      }
      const Inflated got = Inflate(stream, c.data.size());
      EXPECT_TRUE(got.ended);
      EXPECT_TRUE(got.bytes == c.data) << got.bytes.size() << " bytes of " << c.data.size();
    }
  }
}

// Each block takes its smallest form: incompressible bytes come out stored,
// five bytes more for each block of 16383 bytes; the parse is zlib's run-length one, so filtered
// rows come out as small as zlib's Z_RLE makes them, and runs smaller still
// than the few bytes a block's header takes.
TEST(DeflateRuns, AsSmallAsZlibsRunLengthStrategy) {
  const Bytes random = RandomBytes(200000, 5);
  Bytes stored;
  Deflate(random.data(), random.size(), true, stored);
  EXPECT_LE(stored.size(), random.size() + 5 * (random.size() / 16383 + 1) + 1);

  for (const std::uint32_t seed : {6u, 7u}) {
    const Bytes rows = FilteredRows(500000, seed);
    Bytes ours;
    Deflate(rows.data(), rows.size(), true, ours);
    const double zlib = static_cast<double>(ZlibRleSize(rows));
    EXPECT_LT(static_cast<double>(ours.size()), zlib * 1.01) << seed;
    EXPECT_GT(static_cast<double>(ours.size()), zlib * 0.95) << seed;
  }

  const Bytes zeros(50000, 0);
  Bytes run;
  Deflate(zeros.data(), zeros.size(), true, run);
  EXPECT_LT(run.size(), 100u);  // 194 runs of 258, two bits each in the block's own code
}

}  // namespace
}  // namespace texcut
