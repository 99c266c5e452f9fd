#include "imaging/image_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/pixel_memory.h"
#include "imaging/standard_decoders.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// A decoder that takes files starting with "FAKE" and paints a known pattern
// into as many rows as it is told to, so the store's side can be watched.
class FakeDecoder final : public ImageDecoder {
 public:
  std::string_view name() const override { return "FAKE"; }
  bool probe(std::FILE* file, const char*) override {
    ++probes;
    char sig[4] = {};
    if (std::fread(sig, 1, 4, file) != 4 || std::memcmp(sig, "FAKE", 4) != 0) return false;
    holding = true;
    return true;
  }
  bool decode(std::uint8_t* buffer, std::int32_t stride) override {
    seen_stride = stride;
    for (int y = 0; y < rows_to_write; ++y) {
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = buffer + y * stride + 3 * x;
        p[0] = 10;  // blue
        p[1] = 20;  // green
        p[2] = static_cast<std::uint8_t>(x);  // red
      }
    }
    holding = false;
    return rows_to_write == h;
  }
  std::int32_t width() const override { return w; }
  std::int32_t height() const override { return h; }
  void release() override {
    ++releases;
    holding = false;
  }

  std::int32_t w = 5, h = 6;
  int rows_to_write = 6;
  int probes = 0, releases = 0;
  std::int32_t seen_stride = 0;
  bool holding = false;
};

struct Loader {
  DecoderRegistry registry;
  ImageStore store{registry};
};

struct FakeLoader : Loader {
  FakeLoader() {
    auto d = std::make_unique<FakeDecoder>();
    fake = d.get();
    registry.RegisterDecoder(std::move(d));
  }
  FakeDecoder* fake;
};

TEST(DecodeBuffer, StrideAndSize) {
  struct Case {
    std::int64_t w, h;
    std::int64_t stride;
    std::uint64_t bytes;
  };
  for (const Case c : {Case{5, 6, 16, 112}, Case{4, 6, 12, 84}, Case{1, 1, 4, 8},
                       Case{6, 1, 20, 40}, Case{7, 2, 24, 72}}) {
    EXPECT_EQ(DecodeStride(c.w), c.stride) << c.w;
    ASSERT_TRUE(DecodeBufferBytes(c.w, c.h).has_value());
    EXPECT_EQ(*DecodeBufferBytes(c.w, c.h), c.bytes) << c.w << "x" << c.h;
  }
  // Sizes whose buffer does not fit in 32 bits, or are empty, are refused.
  EXPECT_FALSE(DecodeBufferBytes(65535, 65535));
  EXPECT_FALSE(DecodeBufferBytes(1, 0x7FFFFFFF));
  EXPECT_FALSE(DecodeBufferBytes(0, 10));
  EXPECT_FALSE(DecodeBufferBytes(10, -1));
  // The picture-size bound: 16384 x 16384 is the largest square taken, and
  // one row or column more is refused, as is a long thin picture past it.
  EXPECT_TRUE(DecodeBufferBytes(16384, 16384));
  EXPECT_TRUE(DecodeBufferBytes(kMaxPicturePixels, 1));
  EXPECT_FALSE(DecodeBufferBytes(16384, 16385));
  EXPECT_FALSE(DecodeBufferBytes(16385, 16384));
  EXPECT_FALSE(DecodeBufferBytes(kMaxPicturePixels + 1, 1));
  EXPECT_FALSE(DecodeBufferBytes(32768, 32768));  // would fit in 32 bits, but too many pixels
}

TEST(ImageStore, DecodedPictureBecomesADisplayBitmap) {
  TempDir dir;
  WriteFileBytes(dir.file("a.fake"), {'F', 'A', 'K', 'E'});
  FakeLoader l;
  SourceHandle h = l.store.LoadPicture(1, dir.file("a.fake").c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(l.fake->seen_stride, 16);
  EXPECT_EQ(h->kind(), SourceKind::kBitmap);
  EXPECT_EQ(h->width(), 5);
  EXPECT_EQ(h->height(), 6);
  EXPECT_EQ(h->row(5)[3], 0x0003140Au);  // red 3, green 20, blue 10
  const ImageRecord* r = l.store.record(1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->image.get(), h);
  EXPECT_EQ(r->width, 5);
  EXPECT_EQ(r->height, 6);
  EXPECT_EQ(r->depth, 32);
  EXPECT_EQ(l.registry.open_file(), nullptr);  // closed after decoding
}

// Rows a decoder never reached are black, not leftover memory.
TEST(ImageStore, RowsADecoderSkipsStayBlack) {
  TempDir dir;
  WriteFileBytes(dir.file("a.fake"), {'F', 'A', 'K', 'E'});
  FakeLoader l;
  l.fake->w = 700;
  l.fake->h = 800;
  l.fake->rows_to_write = 2;
  SourceHandle h = l.store.LoadPicture(0, dir.file("a.fake").c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->row(1)[699], 0x00BB140Au);
  for (int y = 2; y < 800; ++y) {
    for (int x = 0; x < 700; ++x) ASSERT_EQ(h->row(y)[x], 0u) << x << "," << y;
  }
}

// A header claiming a picture whose buffer does not fit in 32 bits is refused
// before anything is allocated; the decoder lets go of what it holds.
TEST(ImageStore, OversizedPictureIsRefusedAndReleased) {
  TempDir dir;
  WriteFileBytes(dir.file("a.fake"), {'F', 'A', 'K', 'E'});
  FakeLoader l;
  l.fake->w = 65535;
  l.fake->h = 65535;
  EXPECT_EQ(l.store.LoadPicture(1, dir.file("a.fake").c_str()), nullptr);
  EXPECT_EQ(l.fake->releases, 1);
  EXPECT_FALSE(l.fake->holding);
  EXPECT_EQ(l.registry.open_file(), nullptr);
  l.fake->w = 0;  // nothing to show
  EXPECT_EQ(l.store.LoadPicture(1, dir.file("a.fake").c_str()), nullptr);
  EXPECT_EQ(l.fake->releases, 2);
}

TEST(ImageStore, FilesNoOneTakesGiveNothing) {
  TempDir dir;
  WriteFileBytes(dir.file("a.gif"), {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0});
  WriteFileBytes(dir.file("empty"), {});
  FakeLoader l;
  for (const std::string& path : {dir.file("a.gif"), dir.file("empty"), dir.file("missing"),
                                  std::string(), dir.path().string()}) {
    EXPECT_EQ(l.store.LoadPicture(1, path.c_str()), nullptr) << path;
    EXPECT_EQ(l.registry.open_file(), nullptr) << path;
  }
  EXPECT_EQ(l.store.LoadPicture(1, nullptr), nullptr);
  // Only regular files reach the decoders: the empty path and the folder don't.
  EXPECT_EQ(l.fake->probes, 2);
}

TEST(ImageStore, ReloadingReleasesAndAFailedLoadLeavesTheSlotEmpty) {
  TempDir dir;
  WriteFileBytes(dir.file("a.fake"), {'F', 'A', 'K', 'E'});
  WriteFileBytes(dir.file("b.txt"), {'n', 'o', 'p', 'e'});
  FakeLoader l;
  ASSERT_NE(l.store.LoadPicture(3, dir.file("a.fake").c_str()), nullptr);
  ASSERT_NE(l.store.LoadPicture(3, dir.file("a.fake").c_str()), nullptr);
  EXPECT_EQ(l.store.LoadPicture(3, dir.file("b.txt").c_str()), nullptr);
  EXPECT_EQ(l.store.record(3)->image, nullptr);
  EXPECT_EQ(l.store.record(3)->width, 0);
}

TEST(ImageStore, TableGrowsToTheNumberPlusTen) {
  TempDir dir;
  WriteFileBytes(dir.file("a.fake"), {'F', 'A', 'K', 'E'});
  FakeLoader l;
  EXPECT_EQ(l.store.capacity(), 10);
  ASSERT_NE(l.store.LoadPicture(2, dir.file("a.fake").c_str()), nullptr);
  ASSERT_NE(l.store.LoadPicture(15, dir.file("a.fake").c_str()), nullptr);
  EXPECT_EQ(l.store.capacity(), 25);
  EXPECT_NE(l.store.record(2)->image, nullptr);  // kept its number
  for (int n = 10; n < 25; ++n) {
    if (n != 15) {
      EXPECT_EQ(l.store.record(n)->image, nullptr) << n;
    }
  }
  EXPECT_EQ(l.store.record(25), nullptr);
  // A failed load at a new number still grows the table.
  EXPECT_EQ(l.store.LoadPicture(40, dir.file("missing").c_str()), nullptr);
  EXPECT_EQ(l.store.capacity(), 50);

  l.store.FreePicture(2);
  l.store.FreePicture(99);  // beyond the table: nothing happens
  EXPECT_EQ(l.store.record(2)->image, nullptr);
  l.store.FreeAllPictures();
  EXPECT_EQ(l.store.record(15)->image, nullptr);
}

TEST(DecoderRegistry, StandardDecodersRegisterOnceInProbingOrder) {
  DecoderRegistry registry;
  RegisterStandardDecoders(registry);
  RegisterStandardDecoders(registry);
  ASSERT_EQ(registry.count(), 4);
  const char* expected[] = {"TGA", "TIFF", "PNG", "JPEG"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(registry.decoder(i).name(), expected[i]);
}

TEST(DecoderRegistry, HoldsAtMostAHundred) {
  DecoderRegistry registry;
  for (int i = 0; i < DecoderRegistry::kMaxDecoders; ++i) {
    ASSERT_TRUE(registry.RegisterDecoder(std::make_unique<FakeDecoder>()));
  }
  EXPECT_FALSE(registry.RegisterDecoder(std::make_unique<FakeDecoder>()));
  EXPECT_EQ(registry.count(), 100);
}

// The route a file takes through the whole chain, with the real decoders.
struct Route {
  const char* name;
  std::vector<std::uint8_t> bytes;
  bool loads;
  SourceKind kind;
};

class LoadRoute : public ::testing::TestWithParam<Route> {};

TEST_P(LoadRoute, FileGoesToTheRightLoader) {
  const Route& r = GetParam();
  TempDir dir;
  const std::string path = dir.file(r.name);
  WriteFileBytes(path, r.bytes);
  Loader l;
  RegisterStandardDecoders(l.registry);
  SourceHandle h = l.store.LoadPicture(1, path.c_str());
  EXPECT_EQ(h != nullptr, r.loads);
  if (h != nullptr) {
    EXPECT_EQ(h->kind(), r.kind);
  }
  EXPECT_EQ(l.registry.open_file(), nullptr);
}

// 2 x 1 uncompressed 24-bit TGA: blue then red pixel.
std::vector<std::uint8_t> TinyTga(std::uint8_t first = 0) {
  std::vector<std::uint8_t> t(18, 0);
  t[0] = first;
  t[2] = 2;
  t[12] = 2;
  t[14] = 1;
  t[16] = 24;
  t.resize(18 + first, 'x');
  for (std::uint8_t b : {255, 0, 0, 0, 0, 255}) t.push_back(b);
  return t;
}

std::vector<std::uint8_t> FileOf(const std::string& path) { return test::ReadFileBytes(path); }

INSTANTIATE_TEST_SUITE_P(
    Files, LoadRoute,
    ::testing::Values(
        // A TGA is known by its third byte, whatever its name.
        Route{"picture.png", TinyTga(), true, SourceKind::kBitmap},
        // "BM" files belong to the bitmap loader alone: this one is refused
        // although its third byte would make the TGA decoder take it.
        Route{"bad.bmp", {'B', 'M', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0}, false,
              SourceKind::kBitmap},
        Route{"real.bmp", FileOf(test::TestImage("bmp/g/rgb24.bmp")), true, SourceKind::kBitmap},
        Route{"a.png", FileOf(test::TestImage("png/basn2c08.png")), true, SourceKind::kBitmap},
        Route{"a.jpg", FileOf(test::TestImage("jpeg/testorig.jpg")), true, SourceKind::kBitmap},
        Route{"anim.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, false,
              SourceKind::kBitmap}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& c : n) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return n;
    });

// A decoder that fills every byte of every row with a value of its own, so a
// conversion that mixes up channels or neighbouring pixels shows.
class PatternDecoder final : public ImageDecoder {
 public:
  static std::uint8_t Byte(std::int32_t y, std::int32_t i) {
    return static_cast<std::uint8_t>(y * 131 + i * 7 + 3);
  }
  std::string_view name() const override { return "PATTERN"; }
  bool probe(std::FILE* file, const char*) override {
    char sig[4] = {};
    return std::fread(sig, 1, 4, file) == 4 && std::memcmp(sig, "PATT", 4) == 0;
  }
  bool decode(std::uint8_t* buffer, std::int32_t stride) override {
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t i = 0; i < 3 * w; ++i) buffer[std::size_t{0} + y * stride + i] = Byte(y, i);
    }
    return true;
  }
  std::int32_t width() const override { return w; }
  std::int32_t height() const override { return h; }
  void release() override {}

  std::int32_t w = 1, h = 1;
};

// Widths around the sixteen-pixel blocks the conversion works in, every
// leftover count, and a picture big enough to be converted on two threads
// with its memory readied while it decodes.
TEST(ImageStore, EveryPixelKeepsItsOwnBlueGreenRed) {
  TempDir dir;
  WriteFileBytes(dir.file("a.patt"), {'P', 'A', 'T', 'T'});
  DecoderRegistry registry;
  auto owned = std::make_unique<PatternDecoder>();
  PatternDecoder* decoder = owned.get();
  registry.RegisterDecoder(std::move(owned));
  ImageStore store(registry);
  struct Size {
    std::int32_t w, h;
  };
  std::vector<Size> sizes;
  for (std::int32_t w = 1; w <= 49; ++w) sizes.push_back({w, 3});
  sizes.push_back({2001, 1400});
  for (const Size size : sizes) {
    decoder->w = size.w;
    decoder->h = size.h;
    SourceHandle h = store.LoadPicture(1, dir.file("a.patt").c_str());
    ASSERT_NE(h, nullptr) << size.w;
    for (std::int32_t y = 0; y < size.h; ++y) {
      for (std::int32_t x = 0; x < size.w; ++x) {
        const std::uint32_t want = std::uint32_t{PatternDecoder::Byte(y, 3 * x + 2)} << 16 |
                                   std::uint32_t{PatternDecoder::Byte(y, 3 * x + 1)} << 8 |
                                   PatternDecoder::Byte(y, 3 * x);
        ASSERT_EQ(h->row(y)[x], want) << size.w << " wide, at " << x << "," << y;
      }
    }
  }
}

// Readying pages keeps what is in them, wherever the range starts and ends;
// big blocks start on a huge page so that the kernel can give them ones.
TEST(PixelMemory, PrefaultKeepsContentsAndBigBlocksAreHugePageAligned) {
  for (const std::size_t bytes : {std::size_t{100}, std::size_t{3} << 20, (std::size_t{5} << 20) + 123}) {
    PixelMemory block = PixelMemory::Allocate(bytes);
    ASSERT_TRUE(block) << bytes;
    ASSERT_EQ(block.size(), bytes);
    if (bytes >= (std::size_t{2} << 20)) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % (std::size_t{2} << 20), 0u) << bytes;
    }
    for (std::size_t i = 0; i < bytes; i += 4093) block.data()[i] = static_cast<std::uint8_t>(i / 4093 + 1);
    block.Prefault(5, bytes / 2);
    block.Prefault(bytes - 1, 1000);  // runs past the end: cut to the block
    block.Prefault(bytes + 10, 10);   // wholly beyond: nothing
    for (std::size_t i = 0; i < bytes; ++i) {
      const std::uint8_t want = i % 4093 == 0 ? static_cast<std::uint8_t>(i / 4093 + 1) : 0;
      ASSERT_EQ(block.data()[i], want) << bytes << " at " << i;
    }
  }
}

}  // namespace
}  // namespace texcut
