/*
 * Turns float planes into a block-compressed DDS image, first in memory and then on disk.
 * EncodeDds sizes the whole mip chain, fills the header, then takes each level from floats to RGBA
 * bytes to compressed blocks, appending at a running offset. Smaller levels are filtered from the
 * previous level's floats, so 8-bit rounding does not feed into the next one. WriteDds finishes
 * encoding before it opens a file, so refused planes leave the disk alone.
 */
#include "saving/dds_writer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <squish.h>

#include "base/parallel.h"
#include "saving/atomic_file.h"
#include "saving/mip_chain.h"

namespace texcut {

namespace {

constexpr std::uint32_t kHeaderSize = 124;
constexpr std::uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPixelFormat = 0x1000,
                        kMipMapCount = 0x20000, kLinearSize = 0x80000;
constexpr std::uint32_t kFourCcFlag = 0x4;
constexpr std::uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipMap = 0x400000;

// Linear light to sRGB code values, in steps fine enough that no code value
// is missed (the sRGB curve's steepest slope, at black, is 12.92).
constexpr int kSrgbSteps = 65535;

// Replaces a pow call per texel with one lookup. The table has 65536 entries so that both 0 and
// 65535 are valid indexes; once built it is only read, so threads can share it.
struct SrgbEncoder {
  std::vector<std::uint8_t> table;
  SrgbEncoder() : table(kSrgbSteps + 1) {
    for (int i = 0; i <= kSrgbSteps; ++i) {
      const double v = static_cast<double>(i) / kSrgbSteps;
      const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
      table[i] = static_cast<std::uint8_t>(std::lround(std::clamp(s, 0.0, 1.0) * 255));
    }
  }
  std::uint8_t operator()(float linear) const {
    // NaN must go before the clamp, which would pass it through and leave lround without a defined
    // index. Linear 0.5 gives index 32768 and code value 188.
    const float v = std::clamp(std::isnan(linear) ? 0.0f : linear, 0.0f, 1.0f);
    return table[static_cast<std::size_t>(std::lround(v * kSrgbSteps))];
  }
};

// Halves round up: 0.5 is 127.5 and becomes 128. Values outside 0..1 are clamped and NaN counts as
// 0.
std::uint8_t Unit(float v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 255));
}

// Stores the low byte first whatever the host's byte order; `out` must already reach 4 bytes past
// `at`.
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The first letter takes the low byte, so Put32 lays the code down in reading order. The array of
// 5 is four letters and the terminator; a literal of another length does not compile.
constexpr std::uint32_t FourCc(const char (&code)[5]) {
  return static_cast<std::uint32_t>(code[0]) | static_cast<std::uint32_t>(code[1]) << 8 |
         static_cast<std::uint32_t>(code[2]) << 16 | static_cast<std::uint32_t>(code[3]) << 24;
}

struct Format {
  int squish_flags;
  std::uint32_t four_cc;
  std::size_t block_bytes;
};

Format FormatOf(DdsContent content) {
  switch (content) {
    case DdsContent::kColour: return {squish::kDxt1 | squish::kColourClusterFit, FourCc("DXT1"), 8};
    case DdsContent::kGrey: return {squish::kBc4, FourCc("ATI1"), 8};
    case DdsContent::kNormal: return {squish::kBc5, FourCc("ATI2"), 16};
  }
  return {};
}

// Partial blocks count as whole ones: a 5 x 3 level takes 2 x 1 blocks, 16 bytes in DXT1.
std::size_t LevelBytes(std::int32_t w, std::int32_t h, const Format& format) {
  return static_cast<std::size_t>((w + 3) / 4) * ((h + 3) / 4) * format.block_bytes;
}

// The level's texels as the encoder takes them, RGBA bytes.
std::vector<std::uint8_t> LevelBytesRgba(const MipLevel& level, DdsContent content,
                                         const SrgbEncoder& srgb) {
  const std::size_t n = static_cast<std::size_t>(level.width) * level.height;
  // Filling with 255 sets the alpha, which nothing below writes; DXT1 would encode texels of low
  // alpha as transparent.
  std::vector<std::uint8_t> rgba(n * 4, 255);
  // The ranges are rows and share no texel, so the workers need no lock.
  ParallelRange(level.height, 16, [&](std::int64_t begin, std::int64_t end) {
    for (std::size_t i = static_cast<std::size_t>(begin) * level.width;
         i < static_cast<std::size_t>(end) * level.width; ++i) {
      std::uint8_t* px = &rgba[i * 4];
      switch (content) {
        case DdsContent::kColour:
          for (int c = 0; c < 3; ++c) px[c] = srgb(level.planes[c][i]);
          break;
        case DdsContent::kGrey:
          px[0] = px[1] = px[2] = Unit(level.planes[0][i]);
          break;
        case DdsContent::kNormal:
          // Moves -1..1 to 0..1, so a zero component becomes 128. BC5 keeps only the red and green
          // bytes, leaving z for the reader to rebuild.
          px[0] = Unit(0.5f * level.planes[0][i] + 0.5f);
          px[1] = Unit(0.5f * level.planes[1][i] + 0.5f);
          px[2] = Unit(0.5f * level.planes[2][i] + 0.5f);
          break;
      }
    }
  });
  return rgba;
}

// The level's blocks into `out`, row of blocks by row of blocks. Texels past
// the edges of a level smaller than a block are left out of the fit.
void CompressLevel(const std::vector<std::uint8_t>& rgba, std::int32_t w, std::int32_t h,
                   const Format& format, std::uint8_t* out) {
  const std::int32_t across = (w + 3) / 4, down = (h + 3) / 4;
  ParallelRange(down, 2, [&](std::int64_t begin, std::int64_t end) {
    std::array<std::uint8_t, 64> block{};
    for (auto by = static_cast<std::int32_t>(begin); by < end; ++by) {
      for (std::int32_t bx = 0; bx < across; ++bx) {
        int mask = 0;
        for (int py = 0; py < 4; ++py)
          for (int px = 0; px < 4; ++px) {
            const std::int32_t x = bx * 4 + px, y = by * 4 + py;
            const bool inside = x < w && y < h;
            // Bit 0 is the block's top left texel, counting along rows. At width 5 the second
            // block has only its first column inside: mask 0x1111 when all four rows exist.
            if (inside) mask |= 1 << (py * 4 + px);
            // Clamping repeats the edge texel, which keeps the read inside `rgba`.
            const std::size_t from =
                (static_cast<std::size_t>(std::min(y, h - 1)) * w + std::min(x, w - 1)) * 4;
            std::copy_n(&rgba[from], 4, &block[(py * 4 + px) * 4]);
          }
        // The destination follows from the block's position alone, so the output does not depend
        // on which thread finishes first.
        squish::CompressMasked(block.data(), mask,
                               out + (static_cast<std::size_t>(by) * across + bx) * format.block_bytes,
                               format.squish_flags);
      }
    }
  });
}

bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

bool EncodeDds(const FloatPlanes& planes, const DdsOptions& options,
               std::vector<std::uint8_t>& bytes, std::string* error) {
  const int channels = options.content == DdsContent::kGrey ? 1 : 3;
  if (planes.width <= 0 || planes.height <= 0 || planes.channels != channels)
    return Fail(error, channels == 1 ? "a grey DDS file takes 1 plane of a positive size"
                                     : "a colour or normal DDS file takes 3 planes of a positive size");
  const Format format = FormatOf(options.content);
  const int levels = MipLevelCount(planes.width, planes.height);
  // An 8 x 8 colour image has levels of 32, 8, 8 and 8 bytes, 184 with the header. These sizes
  // must match what NextMipLevel yields, since the encoding loop advances by each level's own
  // size.
  std::size_t total = 4 + kHeaderSize;
  for (int l = 0; l < levels; ++l)
    total += LevelBytes(std::max(1, planes.width >> l), std::max(1, planes.height >> l), format);
  // Also zeroes the header fields that are not set below.
  bytes.assign(total, 0);

  std::copy_n("DDS ", 4, bytes.begin());
  Put32(bytes, 4, kHeaderSize);
  Put32(bytes, 8, kCaps | kHeight | kWidth | kPixelFormat | kMipMapCount | kLinearSize);
  Put32(bytes, 12, static_cast<std::uint32_t>(planes.height));
  Put32(bytes, 16, static_cast<std::uint32_t>(planes.width));
  Put32(bytes, 20, static_cast<std::uint32_t>(LevelBytes(planes.width, planes.height, format)));
  Put32(bytes, 28, static_cast<std::uint32_t>(levels));
  Put32(bytes, 76, 32);  // pixel format: size, flags, FourCC
  Put32(bytes, 80, kFourCcFlag);
  Put32(bytes, 84, format.four_cc);
  Put32(bytes, 108, kCapsComplex | kCapsTexture | kCapsMipMap);

  static const SrgbEncoder srgb;
  MipLevel level;
  level.width = planes.width;
  level.height = planes.height;
  const std::size_t n = static_cast<std::size_t>(planes.width) * planes.height;
  // Copied because `level` is replaced on the way down the chain, while the planes stay the
  // caller's.
  for (int c = 0; c < channels; ++c) level.planes.emplace_back(planes.plane[c], planes.plane[c] + n);
  std::size_t at = 4 + kHeaderSize;
  for (int l = 0; l < levels; ++l) {
    if (l > 0) {
      level = NextMipLevel(level, options.wrap);
      // Averaging shortens vectors that differ, so their length is restored before this level is
      // encoded or filtered further.
      if (options.content == DdsContent::kNormal) RenormaliseNormals(level);
    }
    const std::vector<std::uint8_t> rgba = LevelBytesRgba(level, options.content, srgb);
    CompressLevel(rgba, level.width, level.height, format, bytes.data() + at);
    at += LevelBytes(level.width, level.height, format);
  }
  return true;
}

bool WriteDds(const FloatPlanes& planes, const DdsOptions& options, const char* path,
              std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!EncodeDds(planes, options, bytes, error)) return false;
  AtomicFile file;
  // The first failing step ends the chain; its reason is copied out before `file` goes and removes
  // the temporary file.
  if (!file.Open(path) || !file.Write(bytes.data(), bytes.size()) || !file.Commit())
    return Fail(error, file.error());
  return true;
}

}  // namespace texcut
