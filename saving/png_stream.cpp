#include "saving/png_stream.h"

#include <libdeflate.h>
#include <zlib.h>  // adler32_combine

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/parallel.h"
#include "saving/atomic_file.h"
#include "saving/run_deflate.h"

namespace texcut {

namespace {

// Compression: the Up filter on every row, and deflate with runs of the
// byte before as its only matches, the parse of zlib's run-length strategy.
// On 4096 x 4096 photo textures (CPU time, output size against the raw RGB):
//   noisy photo    Up + RLE 0.48 s, 61.8 %; libpng's default (level 6,
//                  adaptive filters) 2.6 to 2.9 s, 59.0 %; level 1 Up 1.1 s, 68.2 %
//   smooth photo   Up + RLE 0.32 s, 10.9 %; default 2.6 to 3.8 s, 10.4 %;
//                  level 1 Up 0.49 s, 13.8 %
// Up + RLE is five to eight times faster than the default for files a few
// percent larger, and beats level 1 both ways. Sub + RLE is as fast but makes
// smooth pictures 40 % larger; Paeth or adaptive filters cost 1.5 to 2.6 times
// the time for at most 5 % less. The level hardly matters under RLE.
// Libraries without that strategy lose both ways on the same rows: against
// zlib's RLE, libdeflate's level 1 takes half to three quarters of the time
// for files 6 to 15 % larger and needs level 4, at 1.2 to 1.9 times the
// time, to come within -1 to +5 % of the size; ISA-L's levels 0 to 3 take
// a quarter to a half of the time for files 10 to 19 % larger. So the runs
// are deflated here (saving/run_deflate.h), to the size of zlib's RLE (within
// 0.1 %) in a sixth to a quarter of its time; libdeflate makes the checksums,
// at four times zlib's speed.
constexpr std::uint8_t kUpFilter = 2;

// The zlib header: deflate with a 32 KiB window, fastest-level hint, no
// dictionary; its check bits make it a multiple of 31.
constexpr std::array<std::uint8_t, 2> kZlibHeader = {0x78, 0x01};

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void PutBigEndian(std::uint8_t* out, std::uint32_t v) {
  out[0] = static_cast<std::uint8_t>(v >> 24);
  out[1] = static_cast<std::uint8_t>(v >> 16);
  out[2] = static_cast<std::uint8_t>(v >> 8);
  out[3] = static_cast<std::uint8_t>(v);
}

void AppendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.resize(out.size() + 4);
  PutBigEndian(out.data() + out.size() - 4, v);
}

// A whole chunk: length, type, data, CRC of type and data.
std::vector<std::uint8_t> Chunk(const char type[4], const std::uint8_t* data, std::uint32_t size) {
  std::vector<std::uint8_t> chunk;
  chunk.reserve(size + 12);
  AppendBigEndian(chunk, size);
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data, data + size);
  AppendBigEndian(chunk, libdeflate_crc32(0, chunk.data() + 4, size + 4));
  return chunk;
}

// One band's IDAT chunk, without its CRC while the stream's end may still be
// added to it: length field (set once the data is whole), type, data.
struct Band {
  std::vector<std::uint8_t> chunk;
  std::uint32_t crc = 0;    // of the chunk so far, type included
  std::uint32_t adler = 1;  // of the band's filtered rows
  std::int64_t filtered_bytes = 0;
  bool ok = false;
};

struct Bands {
  std::int64_t row_bytes;  // filtered, with the filter byte
  std::int32_t rows_per_band;
  std::int32_t height;
  std::int64_t count;
};

// Deflates one band after another on one thread, reusing the row buffers.
class BandDeflater {
 public:
  void Deflate(const Bands& bands, std::int64_t index, const PngRowSource& rows, Band& band) {
    const std::int64_t samples = bands.row_bytes - 1;
    const auto first = static_cast<std::int32_t>(index * bands.rows_per_band);
    const std::int32_t count = std::min(bands.rows_per_band, bands.height - first);
    // The row above the band too, for the Up filter of its first row.
    const std::int32_t above = first > 0 ? 1 : 0;
    raw_.resize(static_cast<std::size_t>(samples * (count + above)));
    if (!rows(first - above, count + above, raw_.data())) return;
    filtered_.resize(static_cast<std::size_t>(bands.row_bytes * count));
    for (std::int32_t r = 0; r < count; ++r) {
      const std::uint8_t* row = raw_.data() + (r + above) * samples;
      const std::uint8_t* up = first + r > 0 ? row - samples : nullptr;
      std::uint8_t* out = filtered_.data() + r * bands.row_bytes;
      out[0] = kUpFilter;
      if (up == nullptr) {
        std::memcpy(out + 1, row, static_cast<std::size_t>(samples));
      } else {
        for (std::int64_t i = 0; i < samples; ++i) {
          out[i + 1] = static_cast<std::uint8_t>(row[i] - up[i]);
        }
      }
    }
    band.filtered_bytes = static_cast<std::int64_t>(filtered_.size());
    band.adler = libdeflate_adler32(1, filtered_.data(), filtered_.size());

    const std::size_t bound = DeflateRunsBound(filtered_.size());
    if (bound > deflated_size_) {
      deflated_.reset(new std::uint8_t[bound]);  // not cleared: only written bytes are read
      deflated_size_ = bound;
    }
    const std::size_t size =
        DeflateRuns(filtered_.data(), filtered_.size(), index + 1 == bands.count, deflated_.get());
    // Held until written: its own memory, of its size, with room for the
    // stream's end and the CRC.
    std::vector<std::uint8_t>& chunk = band.chunk;
    chunk.reserve(8 + kZlibHeader.size() + size + 8);
    chunk.assign({0, 0, 0, 0, 'I', 'D', 'A', 'T'});
    if (index == 0) chunk.insert(chunk.end(), kZlibHeader.begin(), kZlibHeader.end());
    chunk.insert(chunk.end(), deflated_.get(), deflated_.get() + size);
    band.crc = libdeflate_crc32(0, chunk.data() + 4, chunk.size() - 4);
    band.ok = true;
  }

 private:
  std::vector<std::uint8_t> raw_;
  std::vector<std::uint8_t> filtered_;
  std::unique_ptr<std::uint8_t[]> deflated_;
  std::size_t deflated_size_ = 0;
};

// Why the layout can't be written, or nullptr.
const char* LayoutProblem(const PngLayout& layout) {
  if (layout.channels != 1 && layout.channels != 3) return "only grey or RGB samples are written";
  if (layout.bit_depth != 8 && layout.bit_depth != 16) return "only 8 or 16 bits are written";
  if (layout.width <= 0 || layout.height <= 0) return "the picture is empty";
  if (layout.width > kPngMaxSide || layout.height > kPngMaxSide) {
    return "a side is over the 1000000 pixels PNG readers take";
  }
  return nullptr;
}

std::vector<std::uint8_t> Header(const PngLayout& layout) {
  std::array<std::uint8_t, 13> ihdr{};
  PutBigEndian(ihdr.data(), static_cast<std::uint32_t>(layout.width));
  PutBigEndian(ihdr.data() + 4, static_cast<std::uint32_t>(layout.height));
  ihdr[8] = static_cast<std::uint8_t>(layout.bit_depth);
  ihdr[9] = layout.channels == 3 ? 2 : 0;  // colour type: RGB or grey
  // ihdr[10..12]: deflate, adaptive filtering, not interlaced
  std::vector<std::uint8_t> header(kSignature.begin(), kSignature.end());
  const std::vector<std::uint8_t> chunk = Chunk("IHDR", ihdr.data(), ihdr.size());
  header.insert(header.end(), chunk.begin(), chunk.end());
  return header;
}

// Deflates the rows band by band and writes the IDAT chunks; the reason
// for a failure that is not the file's goes to `why`.
bool WriteImageData(const PngLayout& layout, const PngRowSource& rows, bool shared_source,
                    const PngBanding& banding, AtomicFile& file, const char*& why) {
  Bands bands{};
  bands.row_bytes = PngRowBytes(layout) + 1;
  bands.rows_per_band = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(banding.band_bytes / bands.row_bytes, 1, layout.height));
  bands.height = layout.height;
  bands.count = (layout.height + bands.rows_per_band - 1) / bands.rows_per_band;
  const std::int64_t per_group =
      std::max<std::int64_t>(1, banding.group_bytes / (bands.rows_per_band * bands.row_bytes));

  std::uint32_t adler = 1;
  for (std::int64_t begin = 0; begin < bands.count; begin += per_group) {
    const std::int64_t end = std::min(bands.count, begin + per_group);
    std::vector<Band> group(static_cast<std::size_t>(end - begin));
    const auto deflate_piece = [&](std::int64_t from, std::int64_t to) {
      BandDeflater deflater;
      for (std::int64_t i = from; i < to; ++i) {
        deflater.Deflate(bands, begin + i, rows, group[static_cast<std::size_t>(i)]);
      }
    };
    if (shared_source) {
      ParallelRange(end - begin, 2, deflate_piece);
    } else {
      deflate_piece(0, end - begin);
    }
    for (std::size_t i = 0; i < group.size(); ++i) {
      Band& band = group[i];
      if (!band.ok) {
        why = "the picture's pixels can't be read";
        return false;
      }
      adler = static_cast<std::uint32_t>(adler32_combine(
          adler, band.adler, static_cast<z_off_t>(band.filtered_bytes)));
      std::vector<std::uint8_t>& chunk = band.chunk;
      if (begin + static_cast<std::int64_t>(i) + 1 == bands.count) {
        std::uint8_t end_of_stream[4];
        PutBigEndian(end_of_stream, adler);
        chunk.insert(chunk.end(), end_of_stream, end_of_stream + 4);
        band.crc = libdeflate_crc32(band.crc, end_of_stream, 4);
      }
      PutBigEndian(chunk.data(), static_cast<std::uint32_t>(chunk.size() - 8));
      AppendBigEndian(chunk, band.crc);
      if (!file.Write(chunk.data(), chunk.size())) return false;
      std::vector<std::uint8_t>().swap(chunk);  // written: no need to hold it
    }
  }
  return true;
}

}  // namespace

std::int64_t PngRowBytes(const PngLayout& layout) {
  return std::int64_t{layout.width} * layout.channels * (layout.bit_depth / 8);
}

bool WritePngFile(const PngLayout& layout, const PngRowSource& rows, bool shared_source,
                  const char* path, std::string* error, const PngBanding& banding) {
  AtomicFile file;
  const char* why = "out of memory";
  bool written = false;
  if (file.Open(path)) {
    try {
      if (const char* problem = LayoutProblem(layout)) {
        why = problem;
      } else {
        const std::vector<std::uint8_t> header = Header(layout);
        static constexpr std::uint8_t kEnd[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
        written = file.Write(header.data(), header.size()) &&
                  WriteImageData(layout, rows, shared_source, banding, file, why) &&
                  file.Write(kEnd, sizeof kEnd) && file.Commit();
      }
    } catch (const std::bad_alloc&) {
      why = "out of memory";
    }
  }
  if (written) return true;
  if (error != nullptr) {
    // A failed step of the file has the system's reason.
    *error = !file.error().empty() ? file.error()
                                   : "can't write '" + std::string(path) + "' as PNG: " + why;
  }
  return false;
}

}  // namespace texcut
