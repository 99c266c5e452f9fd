#include "imaging/image_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <new>
#include <system_error>
#include <thread>

#include "imaging/image_decoder.h"
#include "base/pixel_memory.h"
#include "base/regular_file.h"
#include "imaging/system_loader.h"
#include "base/parallel.h"

namespace texcut {

namespace {

// Reads the first two bytes of a regular file; false when it cannot be opened
// as one. Fewer than two bytes leave the rest zero.
bool ReadSignature(const char* path, unsigned char (&sig)[2], std::string& error) {
  sig[0] = sig[1] = 0;
  const RegularFile file = RegularFile::Open(path);
  if (!file) {
    error = file.error();
    return false;
  }
  ssize_t got = 0;
  while (got < 2) {
    const ssize_t n = read(file.fd(), sig + got, 2 - got);
    if (n <= 0) break;
    got += n;
  }
  return true;
}

std::int16_t Narrow(std::int32_t v) { return static_cast<std::int16_t>(v); }

#if defined(__x86_64__) || defined(__i386__)
// The same, sixteen pixels at a time with byte shuffles: about four times
// the speed of the plain loop. Reads only the row's own 3 x width bytes.
__attribute__((target("ssse3"))) void BgrRowToWordsSsse3(const std::uint8_t* src,
                                                          std::uint32_t* dst, std::int32_t width) {
  // Bytes 0-11 of a vector as four pixels, a zero byte above each.
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  std::int32_t x = 0;
  for (; x + 16 <= width; x += 16, src += 48) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
    auto* out = reinterpret_cast<__m128i*>(dst + x);
    _mm_storeu_si128(out, _mm_shuffle_epi8(a, spread));
    _mm_storeu_si128(out + 1, _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread));
    _mm_storeu_si128(out + 2, _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread));
    _mm_storeu_si128(out + 3, _mm_shuffle_epi8(_mm_srli_si128(c, 4), spread));
  }
  BgrRowToWords(src, dst + x, width - x);
}
#endif

using RowToWords = void (*)(const std::uint8_t*, std::uint32_t*, std::int32_t);

RowToWords PickRowToWords() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("ssse3")) return BgrRowToWordsSsse3;
#endif
  return BgrRowToWords;
}

// Below this a DecodeBuffer is not worth a helper thread to ready its pages.
constexpr std::size_t kPrefaultMinBytes = std::size_t{8} << 20;
// How much of the buffer is readied at a time, from the bottom up.
constexpr std::size_t kPrefaultStep = std::size_t{4} << 20;
// Pictures from this size on are converted by the workers together.
constexpr std::int64_t kParallelPixels = std::int64_t{1} << 18;

}  // namespace

ImageStore::ImageStore(DecoderRegistry& registry)
    : registry_(registry), slots_(kInitialCapacity) {}

ImageRecord& ImageStore::Slot(int number) {
  if (number >= capacity()) slots_.resize(static_cast<std::size_t>(number) + kGrowth);
  return slots_[static_cast<std::size_t>(number)];
}

const ImageRecord* ImageStore::record(int number) const {
  if (number < 0 || number >= capacity()) return nullptr;
  return &slots_[static_cast<std::size_t>(number)];
}

void ImageStore::FreePicture(int number) {
  if (number < 0 || number >= capacity()) return;
  slots_[static_cast<std::size_t>(number)] = ImageRecord{};
}

void ImageStore::FreeAllPictures() {
  for (auto& slot : slots_) slot = ImageRecord{};
}

SourceHandle ImageStore::LoadPicture(int number, const char* path) {
  last_ = LoadReport{};
  if (number < 0) return nullptr;
  std::unique_ptr<SourceImage> image;
  try {
    ImageRecord& slot = Slot(number);
    slot = ImageRecord{};

    unsigned char sig[2];
    if (!ReadSignature(path, sig, last_.reason)) {
      last_.outcome = LoadReport::Outcome::kRefused;
      return nullptr;
    }

    if (sig[0] == 'B' && sig[1] == 'M') {
      // A bitmap file is the system loader's alone, even if a decoder could read it.
      image = LoadBitmapFile(path);
    } else {
      image = LoadIconFile(path);
      if (!image) image = LoadThroughDecoders(path);
    }
  } catch (const std::bad_alloc&) {
    // Memory ran out somewhere on the way: the picture cannot be loaded, and
    // nothing of the attempt stays open.
    for (int i = 0; i < registry_.count(); ++i) registry_.decoder(i).release();
    registry_.CloseOpenFile();
    last_ = {LoadReport::Outcome::kRefused, "not enough memory"};
    return nullptr;
  }
  if (!image) {
    last_.outcome = LoadReport::Outcome::kRefused;
    return nullptr;
  }
  ImageRecord& slot = slots_[static_cast<std::size_t>(number)];

  slot.width = Narrow(image->width());
  slot.height = Narrow(image->height());
  slot.depth = Narrow(image->depth());
  slot.image = std::move(image);
  return slot.image.get();
}

std::optional<std::pair<std::int32_t, std::int32_t>> ImageStore::PictureSize(const char* path) {
  try {
    last_ = LoadReport{};
    unsigned char sig[2];
    if (!ReadSignature(path, sig, last_.reason)) {
      last_.outcome = LoadReport::Outcome::kRefused;
      return std::nullopt;
    }
    std::unique_ptr<SourceImage> image;
    if (sig[0] == 'B' && sig[1] == 'M') {
      image = LoadBitmapFile(path);
    } else {
      image = LoadIconFile(path);
      if (!image) {
        if (!registry_.ProbeDecoders(path)) return std::nullopt;
        ImageDecoder& decoder = *registry_.selected();
        if (Implausible(decoder)) return std::nullopt;
        const std::int32_t width = decoder.width(), height = decoder.height();
        decoder.release();
        registry_.CloseOpenFile();
        if (!DecodeBufferBytes(width, height)) return std::nullopt;
        return std::pair{width, height};
      }
    }
    if (!image) return std::nullopt;
    return std::pair{image->width(), image->height()};
  } catch (const std::bad_alloc&) {
    for (int i = 0; i < registry_.count(); ++i) registry_.decoder(i).release();
    registry_.CloseOpenFile();
    return std::nullopt;
  }
}

std::optional<std::pair<std::int32_t, std::int32_t>> ImageStore::OpenPart(const char* path) {
  last_ = LoadReport{};
  try {
    unsigned char sig[2];
    if (!ReadSignature(path, sig, last_.reason)) {
      last_.outcome = LoadReport::Outcome::kRefused;
      return std::nullopt;
    }
    // Bitmap files and icons (whose files begin with two zero bytes) are
    // the system loader's, read whole, even where a decoder could read them.
    if ((sig[0] == 'B' && sig[1] == 'M') || (sig[0] == 0 && sig[1] == 0)) return std::nullopt;
    if (!registry_.ProbeDecoders(path)) return std::nullopt;
    ImageDecoder& decoder = *registry_.selected();
    if (!decoder.reads_part() || !DecodeBufferBytes(decoder.width(), decoder.height())) {
      DropOpened(decoder);
      return std::nullopt;
    }
    if (Implausible(decoder)) return std::nullopt;
    return std::pair{decoder.width(), decoder.height()};
  } catch (const std::bad_alloc&) {
    for (int i = 0; i < registry_.count(); ++i) registry_.decoder(i).release();
    registry_.CloseOpenFile();
    last_ = {LoadReport::Outcome::kRefused, "not enough memory"};
    return std::nullopt;
  }
}

std::optional<PictureRegion> ImageStore::DecodePart(const Rect& wanted) {
  last_ = LoadReport{};
  ImageDecoder* decoder = registry_.selected();
  if (decoder == nullptr || registry_.open_file() == nullptr || !decoder->reads_part()) {
    return std::nullopt;
  }
  const Rect part = wanted.Intersect(Rect{0, 0, decoder->width(), decoder->height()});
  try {
    PictureRegion region;
    if (!part.empty()) {
      region.pixels = SourceImage::Create(SourceKind::kBitmap, part.width(), part.height());
    }
    if (!region.pixels) {
      DropOpened(*decoder);
      if (!part.empty()) last_ = {LoadReport::Outcome::kRefused, "not enough memory"};
      return std::nullopt;
    }
    region.picture_width = decoder->width();
    region.picture_height = decoder->height();
    region.left = part.left;
    region.top = part.top;
    NoteDecode(*decoder, decoder->decode_part(part, region.pixels->pixels(), part.width()));
    registry_.CloseOpenFile();
    return region;
  } catch (const std::bad_alloc&) {
    DropOpened(*decoder);
    last_ = {LoadReport::Outcome::kRefused, "not enough memory"};
    return std::nullopt;
  }
}

void ImageStore::DropOpened(ImageDecoder& decoder) {
  decoder.release();
  registry_.CloseOpenFile();
}

bool ImageStore::Implausible(ImageDecoder& decoder) {
  if (!refuse_implausible_) return false;
  struct stat st {};
  std::FILE* file = registry_.open_file();
  const std::uint64_t least = decoder.least_file_bytes();
  const std::uint64_t size =
      file != nullptr && fstat(fileno(file), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (size >= least) return false;
  last_ = {LoadReport::Outcome::kRefused,
           "the file (" + std::to_string(size) + " bytes) is far too small for the " +
               std::to_string(decoder.width()) + "x" + std::to_string(decoder.height()) +
               " picture its header declares"};
  decoder.release();
  registry_.CloseOpenFile();
  return true;
}

void ImageStore::NoteDecode(ImageDecoder& decoder, bool complete) {
  ImageDecoder::Shortfall shortfall = decoder.TakeShortfall();
  if (complete) return;
  last_.outcome = shortfall.nothing ? LoadReport::Outcome::kUnreadable : LoadReport::Outcome::kDamaged;
  last_.reason = std::move(shortfall.reason);
}

std::unique_ptr<SourceImage> ImageStore::LoadWords(ImageDecoder& decoder, std::int32_t width,
                                                   std::int32_t height) {
  std::unique_ptr<SourceImage> image = SourceImage::Create(SourceKind::kBitmap, width, height);
  if (!image) {
    decoder.release();
    registry_.CloseOpenFile();
    return nullptr;
  }
  {
    // While the decoder works, another core brings in the picture's pages.
    // A thread of its own, not a worker of the pool: it waits on page
    // faults for as long as the decoder, which runs on this thread, works.
    std::jthread helper;
    if (static_cast<std::size_t>(width) * height * 4 >= kPrefaultMinBytes) {
      try {
        helper = std::jthread([&image] { image->Prefault(); });
      } catch (const std::system_error&) {
        // No thread to be had: the pages come in as they are touched.
      }
    }
    // Rows the decoder does not reach stay black, as with a DecodeBuffer.
    NoteDecode(decoder, decoder.decode_words(image->pixels(), width));
    registry_.CloseOpenFile();
  }
  return image;
}

std::unique_ptr<SourceImage> ImageStore::LoadThroughDecoders(const char* path) {
  if (!registry_.ProbeDecoders(path)) return nullptr;
  ImageDecoder& decoder = *registry_.selected();
  if (Implausible(decoder)) return nullptr;
  const std::int32_t width = decoder.width();
  const std::int32_t height = decoder.height();
  const auto bytes = DecodeBufferBytes(width, height);
  if (bytes && decoder.writes_words()) return LoadWords(decoder, width, height);
  PixelMemory buffer;
  if (bytes) buffer = PixelMemory::Allocate(*bytes);
  if (!buffer) {
    decoder.release();
    registry_.CloseOpenFile();
    return nullptr;
  }
  const auto stride = static_cast<std::int32_t>(DecodeStride(width));

  // Decoding keeps one core busy; the other meanwhile gets the picture's
  // memory ready (bringing in fresh pages costs about as much as converting
  // into them), so that neither the decoder nor the conversion below waits
  // on page faults.
  std::unique_ptr<SourceImage> image;
  auto prepare = [&image, &buffer, width, height] {
    try {
      image = SourceImage::Create(SourceKind::kBitmap, width, height);
    } catch (const std::bad_alloc&) {
      // Left to the caller's own try once decoding is over.
    }
    if (image) image->Prefault();
    // The decoder fills the buffer from the top, so it is readied from the
    // bottom, where the decoder gets last.
    std::size_t end = buffer.size();
    while (end > 0) {
      const std::size_t begin = end > kPrefaultStep ? end - kPrefaultStep : 0;
      buffer.Prefault(begin, end - begin);
      end = begin;
    }
  };
  {
    std::jthread helper;
    if (buffer.size() >= kPrefaultMinBytes) {
      try {
        helper = std::jthread(prepare);
      } catch (const std::system_error&) {
        // No thread to be had: the pages come in as they are touched.
      }
    }
    // A decoder that stops early still yields a picture: the rows it did not
    // reach stay black, since the buffer starts zeroed.
    NoteDecode(decoder, decoder.decode(buffer.data(), stride));
    registry_.CloseOpenFile();
  }  // joins the helper
  if (!image) image = SourceImage::Create(SourceKind::kBitmap, width, height);
  if (!image) return nullptr;

  const std::uint8_t* const pixels = buffer.data();
  const RowToWords convert = PickRowToWords();
  ParallelRange(height, kParallelPixels / width + 1, [&](std::int64_t first, std::int64_t last) {
    for (auto y = static_cast<std::int32_t>(first); y < last; ++y) {
      convert(pixels + static_cast<std::size_t>(y) * stride, image->row(y), width);
    }
  });
  return image;
}

}  // namespace texcut
