#include "saving/run_deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace texcut {

namespace {

constexpr int kMinRun = 3;
constexpr int kMaxRun = 258;
constexpr int kLitLenCodes = 286;
constexpr int kDistCodes = 30;
constexpr int kCodeLengthCodes = 19;
constexpr int kEndOfBlock = 256;
// Symbols a block holds, as zlib's default memory level gives: small
// enough for the codes to follow the picture's changes down the rows.
constexpr std::size_t kBlockSymbols = 16383;
constexpr std::size_t kStoredMax = 65535;

// A run's length code (257 to 285), extra bits and their count, by length.
struct LengthCode {
  std::uint16_t code;
  std::uint8_t extra_bits;
  std::uint16_t extra;
};

constexpr std::array<LengthCode, kMaxRun + 1> MakeLengthCodes() {
  constexpr int kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  constexpr int kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  std::array<LengthCode, kMaxRun + 1> codes{};
  for (int c = 0; c < 29; ++c) {
    const int end = c == 28 ? 259 : kBase[c + 1];
    for (int len = kBase[c]; len < end; ++len) {
      codes[static_cast<std::size_t>(len)] = {static_cast<std::uint16_t>(257 + c),
                                              static_cast<std::uint8_t>(kExtra[c]),
                                              static_cast<std::uint16_t>(len - kBase[c])};
    }
  }
  return codes;
}
constexpr std::array<LengthCode, kMaxRun + 1> kLengthCodes = MakeLengthCodes();

constexpr std::array<std::uint8_t, kCodeLengthCodes> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Bits out, first bit in the lowest place, into memory sized beforehand
// with 8 bytes to spare: whole bytes go out as soon as they are complete,
// eight at a time without a branch.
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : out_(out) {}
  // count <= 56
  void Put(std::uint32_t bits, int count) {
    bits_ |= std::uint64_t{bits} << count_;
    count_ += count;
    Flush();
  }
  // Two codes of at most 28 bits together.
  void Put2(std::uint32_t a, int a_count, std::uint32_t b, int b_count) {
    bits_ |= std::uint64_t{a} << count_;
    count_ += a_count;
    bits_ |= std::uint64_t{b} << count_;
    count_ += b_count;
    Flush();
  }
  void AlignToByte() {
    if (count_ > 0) *out_++ = static_cast<std::uint8_t>(bits_);
    bits_ = 0;
    count_ = 0;
  }
  // After AlignToByte only.
  void Bytes(const std::uint8_t* data, std::size_t size) {
    std::memcpy(out_, data, size);
    out_ += size;
  }
  std::uint8_t* end() const { return out_; }

 private:
  void Flush() {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out_, &bits_, 8);
    } else {
      for (int i = 0; i < 8; ++i) out_[i] = static_cast<std::uint8_t>(bits_ >> (8 * i));
    }
    out_ += count_ >> 3;
    bits_ >>= count_ & ~7;  // count_ < 64
    count_ &= 7;
  }

  std::uint8_t* out_;
  std::uint64_t bits_ = 0;  // count_ < 8 between calls
  int count_ = 0;
};

// Code lengths of at most `max_length` bits for symbols of these
// frequencies: Huffman's, with any over the limit brought down as miniz
// does, by taking codes from the lengths below. At least two symbols get
// a code, as decoders want a complete code with one bit at least.
void BuildLengths(const std::uint32_t* freq, int count, int max_length, std::uint8_t* lengths) {
  std::fill(lengths, lengths + count, std::uint8_t{0});
  std::array<int, kLitLenCodes> used{};
  int n = 0;
  for (int s = 0; s < count; ++s) {
    if (freq[s] != 0) used[static_cast<std::size_t>(n++)] = s;
  }
  if (n < 2) {
    const int first = n == 1 ? used[0] : 0;
    lengths[first] = 1;
    lengths[first == 0 ? 1 : 0] = 1;
    return;
  }
  // Least frequent first; the symbol decides between equals.
  std::sort(used.begin(), used.begin() + n, [&](int a, int b) {
    return freq[a] != freq[b] ? freq[a] < freq[b] : a < b;
  });
  // Two queues: the leaves in order, and the merged nodes, which come in
  // order of weight by themselves.
  std::array<std::uint64_t, 2 * kLitLenCodes> weight{};
  std::array<int, 2 * kLitLenCodes> parent{};
  for (int i = 0; i < n; ++i) weight[static_cast<std::size_t>(i)] = freq[used[i]];
  int leaf = 0, merged = n, next = n;
  const auto take = [&] {
    if (leaf < n && (merged == next || weight[leaf] <= weight[merged])) return leaf++;
    return merged++;
  };
  while (next < 2 * n - 1) {
    const int a = take();
    const int b = take();
    weight[next] = weight[a] + weight[b];
    parent[a] = parent[b] = next;
    ++next;
  }
  std::array<int, 2 * kLitLenCodes> depth{};
  std::array<int, 64> per_length{};
  for (int node = 2 * n - 3; node >= 0; --node) {
    depth[node] = depth[parent[node]] + 1;
    if (node < n) ++per_length[static_cast<std::size_t>(std::min(depth[node], max_length))];
  }
  // Kraft sum in units of 2^-max_length: over 1 once long codes were cut.
  std::uint32_t total = 0;
  for (int len = 1; len <= max_length; ++len) total += per_length[len] << (max_length - len);
  while (total != (1U << max_length)) {
    --per_length[max_length];
    for (int len = max_length - 1; len > 0; --len) {
      if (per_length[len] != 0) {
        --per_length[len];
        per_length[len + 1] += 2;
        break;
      }
    }
    --total;
  }
  // The longest codes to the least frequent symbols.
  int i = 0;
  for (int len = max_length; len > 0; --len) {
    for (int k = 0; k < per_length[len]; ++k) lengths[used[i++]] = static_cast<std::uint8_t>(len);
  }
}

// Canonical codes for the lengths, bit-reversed as deflate sends them.
void BuildCodes(const std::uint8_t* lengths, int count, std::uint16_t* codes) {
  std::array<std::uint16_t, 17> next{};
  std::array<int, 16> per_length{};
  for (int s = 0; s < count; ++s) ++per_length[lengths[s]];
  per_length[0] = 0;
  std::uint16_t code = 0;
  for (int len = 1; len <= 16; ++len) {
    code = static_cast<std::uint16_t>((code + per_length[len - 1]) << 1);
    next[len] = code;
  }
  for (int s = 0; s < count; ++s) {
    const int len = lengths[s];
    if (len == 0) continue;
    std::uint32_t c = next[len]++, reversed = 0;
    for (int b = 0; b < len; ++b, c >>= 1) reversed = reversed << 1 | (c & 1);
    codes[s] = static_cast<std::uint16_t>(reversed);
  }
}

struct Tree {
  std::array<std::uint8_t, kLitLenCodes> lit_lengths{};
  std::array<std::uint16_t, kLitLenCodes> lit_codes{};
  std::array<std::uint8_t, kDistCodes> dist_lengths{};
  std::array<std::uint16_t, kDistCodes> dist_codes{};
};

// A dynamic block's header: the code lengths, run-length coded with the
// code-length alphabet, and their own code.
struct DynamicHeader {
  int lit_count = 0, dist_count = 0, cl_count = 0;
  std::array<std::uint8_t, kCodeLengthCodes> cl_lengths{};
  std::array<std::uint16_t, kCodeLengthCodes> cl_codes{};
  std::array<std::uint8_t, kLitLenCodes + kDistCodes> ops{};    // code-length symbols
  std::array<std::uint8_t, kLitLenCodes + kDistCodes> extra{};  // their repeat counts
  int op_count = 0;
  std::uint64_t bits = 0;
};

void BuildHeader(const Tree& tree, DynamicHeader& h) {
  h.lit_count = 257;
  for (int s = kLitLenCodes - 1; s >= 257; --s) {
    if (tree.lit_lengths[s] != 0) {
      h.lit_count = s + 1;
      break;
    }
  }
  h.dist_count = 1;
  for (int s = kDistCodes - 1; s >= 1; --s) {
    if (tree.dist_lengths[s] != 0) {
      h.dist_count = s + 1;
      break;
    }
  }
  std::array<std::uint8_t, kLitLenCodes + kDistCodes> all{};
  std::copy_n(tree.lit_lengths.begin(), h.lit_count, all.begin());
  std::copy_n(tree.dist_lengths.begin(), h.dist_count, all.begin() + h.lit_count);
  const int total = h.lit_count + h.dist_count;
  std::array<std::uint32_t, kCodeLengthCodes> freq{};
  h.op_count = 0;
  const auto op = [&](int symbol, int repeat) {
    h.ops[h.op_count] = static_cast<std::uint8_t>(symbol);
    h.extra[h.op_count++] = static_cast<std::uint8_t>(repeat);
    ++freq[symbol];
  };
  for (int i = 0; i < total;) {
    const std::uint8_t v = all[i];
    int run = 1;
    while (i + run < total && all[i + run] == v) ++run;
    i += run;
    if (v == 0) {
      for (; run >= 11; run -= std::min(run, 138)) op(18, std::min(run, 138) - 11);
      if (run >= 3) {
        op(17, run - 3);
        run = 0;
      }
    } else {
      op(v, 0);
      --run;
      for (; run >= 3; run -= std::min(run, 6)) op(16, std::min(run, 6) - 3);
    }
    for (; run > 0; --run) op(v, 0);
  }
  BuildLengths(freq.data(), kCodeLengthCodes, 7, h.cl_lengths.data());
  BuildCodes(h.cl_lengths.data(), kCodeLengthCodes, h.cl_codes.data());
  h.cl_count = 4;
  for (int i = kCodeLengthCodes - 1; i >= 4; --i) {
    if (h.cl_lengths[kCodeLengthOrder[i]] != 0) {
      h.cl_count = i + 1;
      break;
    }
  }
  h.bits = 3 + 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(h.cl_count);
  constexpr int kRepeatBits[3] = {2, 3, 7};
  for (int s = 0; s < kCodeLengthCodes; ++s) {
    h.bits += std::uint64_t{freq[s]} * (h.cl_lengths[s] + (s >= 16 ? kRepeatBits[s - 16] : 0));
  }
}

void WriteHeader(const DynamicHeader& h, bool final, BitWriter& bits) {
  bits.Put(final ? 1 : 0, 1);
  bits.Put(2, 2);
  bits.Put(static_cast<std::uint32_t>(h.lit_count - 257), 5);
  bits.Put(static_cast<std::uint32_t>(h.dist_count - 1), 5);
  bits.Put(static_cast<std::uint32_t>(h.cl_count - 4), 4);
  for (int i = 0; i < h.cl_count; ++i) bits.Put(h.cl_lengths[kCodeLengthOrder[i]], 3);
  constexpr int kRepeatBits[3] = {2, 3, 7};
  for (int i = 0; i < h.op_count; ++i) {
    const int s = h.ops[i];
    bits.Put(h.cl_codes[s], h.cl_lengths[s]);
    if (s >= 16) bits.Put(h.extra[i], kRepeatBits[s - 16]);
  }
}

Tree FixedTree() {
  // Its codes count 288 symbols, two of which are never sent.
  std::array<std::uint8_t, 288> lengths;
  std::array<std::uint16_t, 288> codes;
  for (int s = 0; s < 288; ++s) {
    lengths[s] = static_cast<std::uint8_t>(s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8);
  }
  BuildCodes(lengths.data(), 288, codes.data());
  Tree t;
  std::copy_n(lengths.begin(), kLitLenCodes, t.lit_lengths.begin());
  std::copy_n(codes.begin(), kLitLenCodes, t.lit_codes.begin());
  t.dist_lengths.fill(5);
  BuildCodes(t.dist_lengths.data(), kDistCodes, t.dist_codes.data());
  return t;
}

// One block's symbols: a literal byte (0 to 255) or a run of 256 + length - 3.
struct Block {
  std::array<std::uint16_t, kBlockSymbols> symbols;
  std::size_t count = 0;
  std::array<std::uint32_t, kLitLenCodes> lit_freq{};
  std::array<std::uint32_t, 256> odd_freq{};  // more literals, added to lit_freq at the end
  std::uint32_t runs = 0;
  std::uint64_t extra_bits = 0;
};

std::uint64_t CodedBits(const Block& block, const Tree& tree) {
  std::uint64_t bits = block.extra_bits;
  for (int s = 0; s < kLitLenCodes; ++s) bits += std::uint64_t{block.lit_freq[s]} * tree.lit_lengths[s];
  return bits + std::uint64_t{block.runs} * tree.dist_lengths[0];
}

// Each symbol's whole code: a literal's, or a run's length code, extra
// bits and distance code; 21 bits at most, as the distance code has 1.
void WriteSymbols(const Block& block, const Tree& tree, BitWriter& bits) {
  std::array<std::uint32_t, 512> codes;
  std::array<std::uint8_t, 512> lengths;
  for (int s = 0; s < 256; ++s) {
    codes[s] = tree.lit_codes[s];
    lengths[s] = tree.lit_lengths[s];
  }
  for (int run = kMinRun; run <= kMaxRun; ++run) {
    const LengthCode& lc = kLengthCodes[run];
    const int code_bits = tree.lit_lengths[lc.code];
    const std::size_t s = 256 + run - kMinRun;
    codes[s] = tree.lit_codes[lc.code] | std::uint32_t{lc.extra} << code_bits |
               std::uint32_t{tree.dist_codes[0]} << (code_bits + lc.extra_bits);
    lengths[s] = static_cast<std::uint8_t>(code_bits + lc.extra_bits + tree.dist_lengths[0]);
  }
  // A copy whose state stays in registers: the bytes it stores could
  // otherwise be the writer's own fields, for all the compiler knows.
  BitWriter local = bits;
  std::size_t i = 0;
  for (; i + 2 <= block.count; i += 2) {
    // Two symbols (42 bits at most) before the bytes go out.
    const std::uint16_t a = block.symbols[i], b = block.symbols[i + 1];
    local.Put2(codes[a], lengths[a], codes[b], lengths[b]);
  }
  if (i < block.count) local.Put(codes[block.symbols[i]], lengths[block.symbols[i]]);
  local.Put(tree.lit_codes[kEndOfBlock], tree.lit_lengths[kEndOfBlock]);
  bits = local;
}

void WriteStored(const std::uint8_t* data, std::size_t size, bool final, BitWriter& bits) {
  do {
    const std::size_t part = std::min(size, kStoredMax);
    const bool last_part = part == size;
    bits.Put(final && last_part ? 1 : 0, 1);
    bits.Put(0, 2);
    bits.AlignToByte();
    const std::uint8_t lengths[4] = {
        static_cast<std::uint8_t>(part), static_cast<std::uint8_t>(part >> 8),
        static_cast<std::uint8_t>(~part), static_cast<std::uint8_t>(~part >> 8)};
    bits.Bytes(lengths, 4);
    bits.Bytes(data, part);
    data += part;
    size -= part;
  } while (size > 0);
}

// Writes the block in whichever form takes the fewest bits.
void WriteBlock(Block& block, const std::uint8_t* data, std::size_t size, bool final,
                const Tree& fixed, BitWriter& bits) {
  for (int s = 0; s < 256; ++s) block.lit_freq[s] += block.odd_freq[s];
  ++block.lit_freq[kEndOfBlock];
  Tree tree;
  BuildLengths(block.lit_freq.data(), kLitLenCodes, 15, tree.lit_lengths.data());
  const std::uint32_t dist_freq[2] = {block.runs, 0};
  BuildLengths(dist_freq, 2, 15, tree.dist_lengths.data());
  BuildCodes(tree.lit_lengths.data(), kLitLenCodes, tree.lit_codes.data());
  BuildCodes(tree.dist_lengths.data(), kDistCodes, tree.dist_codes.data());
  DynamicHeader header;
  BuildHeader(tree, header);
  const std::uint64_t dynamic_bits = header.bits + CodedBits(block, tree);
  const std::uint64_t fixed_bits = 3 + CodedBits(block, fixed);
  // Header and padding up to 10 bits, and the two lengths, per part.
  const std::uint64_t stored_bits = 8 * (size + 5 * (size / kStoredMax + 1)) + 7;
  if (stored_bits < std::min(dynamic_bits, fixed_bits)) {
    WriteStored(data, size, final, bits);
  } else if (fixed_bits < dynamic_bits) {
    bits.Put(final ? 1 : 0, 1);
    bits.Put(1, 2);
    WriteSymbols(block, fixed, bits);
  } else {
    WriteHeader(header, final, bits);
    WriteSymbols(block, tree, bits);
  }
}

std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;  // the byte at p in the lowest place
}

// How many bytes from `at` repeat the byte before it, up to the longest run
// and the end.
std::size_t RunAt(const std::uint8_t* data, std::size_t at, std::size_t size) {
  const std::uint8_t byte = data[at - 1];
  const std::size_t end = std::min(size, at + kMaxRun);
  std::size_t i = at;
  const std::uint64_t pattern = 0x0101010101010101ULL * byte;
  for (; i + 8 <= end; i += 8) {
    if (const std::uint64_t diff = Load64(data + i) ^ pattern; diff != 0) {
      // The first byte that differs.
      return i - at + static_cast<std::size_t>(__builtin_ctzll(diff) / 8);
    }
  }
  while (i < end && data[i] == byte) ++i;
  return i - at;
}

void AddRun(Block& block, std::size_t run, std::size_t& at) {
  const LengthCode& lc = kLengthCodes[run];
  block.symbols[block.count++] = static_cast<std::uint16_t>(256 + run - kMinRun);
  ++block.lit_freq[lc.code];
  ++block.runs;
  block.extra_bits += lc.extra_bits;
  at += run;
}

// Adds symbols for the bytes from `i` on until the block is full or the
// data ends, taking each run of three or more as it comes (greedily, as
// zlib does); returns where it stopped.
std::size_t ParseBlock(const std::uint8_t* data, std::size_t size, std::size_t i, Block& block) {
  while (i < size && block.count < kBlockSymbols) {
    if (i > 0 && i + 10 <= size && block.count + 8 <= kBlockSymbols) {
      // Eight bytes at once: a run starts where a byte and the two after it
      // equal the one before it; most bytes of a filtered photo start none.
      const std::uint64_t before = Load64(data + i - 1), here = Load64(data + i),
                          next = Load64(data + i + 1);
      const std::uint64_t differ = (here ^ before) | (next ^ here) | (Load64(data + i + 2) ^ next);
      // Flags the lowest zero byte of `differ` exactly (higher ones may be wrong).
      const std::uint64_t starts =
          (differ - 0x0101010101010101ULL) & ~differ & 0x8080808080808080ULL;
      const std::size_t literals =
          starts == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(starts) / 8);
      if (literals == 8) {
        // Counted in two tables, so that equal bytes in a row don't wait on
        // each other's count.
        for (std::size_t k = 0; k < 8; k += 2) {
          block.symbols[block.count + k] = data[i + k];
          block.symbols[block.count + k + 1] = data[i + k + 1];
          ++block.lit_freq[data[i + k]];
          ++block.odd_freq[data[i + k + 1]];
        }
      } else {
        for (std::size_t k = 0; k < literals; ++k) {
          block.symbols[block.count + k] = data[i + k];
          ++block.lit_freq[data[i + k]];
        }
      }
      block.count += literals;
      i += literals;
      if (literals < 8) AddRun(block, RunAt(data, i, size), i);
      continue;
    }
    const std::uint8_t byte = data[i];
    if (i > 0 && i + kMinRun <= size && byte == data[i - 1] && data[i + 1] == byte &&
        data[i + 2] == byte) {
      AddRun(block, RunAt(data, i, size), i);
    } else {
      block.symbols[block.count++] = byte;
      ++block.lit_freq[byte];
      ++i;
    }
  }
  return i;
}

}  // namespace

std::size_t DeflateRunsBound(std::size_t size) {
  // The stored form at worst: five bytes a part of 65535 and six a block
  // (of 16383 bytes at least), with the alignment, the closing empty block
  // and the bit writer's spare 8 bytes.
  return size + size / 1024 + 72;
}

std::size_t DeflateRuns(const std::uint8_t* data, std::size_t size, bool last, std::uint8_t* out) {
  static const Tree kFixed = FixedTree();
  BitWriter bits(out);
  auto block = std::make_unique<Block>();
  std::size_t i = 0;
  do {
    const std::size_t block_start = i;
    block->count = 0;
    block->lit_freq.fill(0);
    block->odd_freq.fill(0);
    block->runs = 0;
    block->extra_bits = 0;
    i = ParseBlock(data, size, i, *block);
    WriteBlock(*block, data + block_start, i - block_start, last && i == size, kFixed, bits);
  } while (i < size);
  if (!last) {
    // The empty stored block of a sync flush: byte-aligned, not final.
    bits.Put(0, 3);
    bits.AlignToByte();
    const std::uint8_t empty[4] = {0, 0, 0xFF, 0xFF};
    bits.Bytes(empty, 4);
  }
  bits.AlignToByte();
  return static_cast<std::size_t>(bits.end() - out);
}

}  // namespace texcut
