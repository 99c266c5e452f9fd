// The AVIF decoder (libavif) against the way texcut decoded AVIF before it,
// libheif (HeifDecoder taking every HEIF file), on files avifenc and
// heif-enc make at test time: every chroma layout, range, matrix, depth,
// transform and grid, within 1 per sample. And one picture decoded on 1, 2
// and all threads, byte for byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/worker_pool.h"
#include "imaging/avif_brand.h"
#include "imaging/avif_decoder.h"
#include "imaging/decoder_registry.h"
#include "imaging/heif_decoder.h"
#include "imaging/heif_grid.h"
#include "imaging/image_store.h"
#include "imaging/modern_decoders.h"
#include "tests/imaging/modern_sources.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

using test::DirectResult;
using test::FirstDifference;
using test::Make;
using test::MakeSources;
using test::TempDir;

constexpr std::uint8_t kUntouched = 0xA5;

struct Case {
  const char* name;
  const char* encode;  // makes f.avif from the sources
  // Where libheif's picture is not the one to keep: a command making the
  // expected ref.png instead.
  const char* reference = nullptr;
};

// avifenc's --cicp is primaries / transfer / matrix; -l is lossless, coded
// with the identity matrix (GBR) in 4:4:4.
const Case kCases[] = {
    {"Yuv420", "avifenc -s 8 -y 420 src.png f.avif"},
    {"Yuv422", "avifenc -s 8 -y 422 src.png f.avif"},
    {"Yuv444", "avifenc -s 8 -y 444 src.png f.avif"},
    {"Grey", "avifenc -s 8 -y 400 src.png f.avif"},
    {"LimitedRange", "avifenc -s 8 -y 420 -r limited src.png f.avif"},
    {"Bt709", "avifenc -s 8 -y 420 --cicp 1/13/1 src.png f.avif"},
    {"Bt2020", "avifenc -s 8 -y 444 --cicp 9/13/9 src.png f.avif"},
    {"Identity", "avifenc -s 8 -l src.png f.avif"},
    {"Depth10", "avifenc -s 8 -d 10 deep.png f.avif"},
    {"Depth12", "avifenc -s 8 -d 12 -y 444 deep.png f.avif"},
    {"Depth12Yuv420", "avifenc -s 8 -d 12 -y 420 deep.png f.avif"},
    {"Alpha", "avifenc -s 8 alpha.png f.avif"},
    {"PremultipliedAlpha", "avifenc -s 8 -p alpha.png f.avif"},
    {"QuarterTurn", "avifenc -s 8 -y 420 --irot 1 src.png f.avif"},
    {"HalfTurn", "avifenc -s 8 -y 420 --irot 2 src.png f.avif"},
    {"ThreeQuarterTurn", "avifenc -s 8 -y 420 --irot 3 src.png f.avif"},
    {"MirrorTopBottom", "avifenc -s 8 -y 420 --imir 0 src.png f.avif"},
    {"MirrorLeftRight", "avifenc -s 8 -y 420 --imir 1 src.png f.avif"},
    {"TurnThenMirror", "avifenc -s 8 -y 420 --irot 1 --imir 0 src.png f.avif"},
    // An EXIF orientation (6: turned a quarter clockwise) is not applied:
    // the container's properties alone turn an AVIF, as libheif did.
    {"ExifOrientationLeftAlone",
     "convert src.png s.jpg && exiftool -q -overwrite_original -Orientation#=6 s.jpg && "
     "exiftool -q -b -EXIF s.jpg >exif.bin && avifenc -s 8 -y 420 --exif exif.bin src.png f.avif && "
     "avifdec --info f.avif | grep -q 'Exif Metadata  : Present'"},
    {"Crop", "avifenc -s 8 -y 420 --crop 10,6,64,40 src.png f.avif"},
    {"OddCrop", "avifenc -s 8 -y 444 --crop 11,7,63,41 src.png f.avif"},
    {"CropTurnMirror", "avifenc -s 8 -y 444 --crop 11,7,63,41 --irot 3 --imir 1 src.png f.avif"},
    {"Grid", "avifenc -s 8 -y 420 -g 3x2 tiles.png f.avif"},
    // libheif 1.15 turned each tile in its place besides the whole grid
    // (avifenc marks the tiles too); the grid turned as a whole, as avifdec
    // decodes it and ImageMagick turns it, is the picture.
    {"GridTurned", "avifenc -s 8 -y 444 -g 3x2 --irot 1 tiles.png f.avif",
     "avifdec -u nearest f.avif raw.png && convert raw.png -rotate -90 ref.png"},
    {"FromLibheif", "heif-enc -A -q 70 src.png -o f.avif"},
};

class AvifAsBefore : public testing::TestWithParam<Case> {};

TEST_P(AvifAsBefore, MatchesLibheifWithinOne) {
  TempDir dir;
  MakeSources(dir);
  Make(dir, GetParam().encode);
  const std::string file = dir.file("f.avif");
  ASSERT_TRUE(HasAvifBrand(test::ReadFileBytes(file).data(), test::ReadFileBytes(file).size()));

  test::RgbImage expected;
  if (GetParam().reference != nullptr) {
    Make(dir, GetParam().reference);
    expected = test::DecodeWithImageMagick(dir.file("ref.png"), "-alpha off");
  } else {
    HeifDecoder before(HeifFiles::kAll);
    const DirectResult r = test::DecodeDirect(before, file, kUntouched);
    ASSERT_TRUE(r.complete);
    expected = r.image;
  }
  ASSERT_GT(expected.width, 0);
  AvifDecoder avif;
  const DirectResult direct = test::DecodeDirect(avif, file, kUntouched);
  ASSERT_TRUE(direct.accepted);
  EXPECT_TRUE(direct.complete);
  EXPECT_EQ(direct.buffer_fault, "");
  EXPECT_EQ(direct.width, expected.width);
  EXPECT_EQ(direct.height, expected.height);
  EXPECT_EQ(FirstDifference(expected, direct.image, 1), "");

  // Through the store with every decoder registered: the AVIF decoder takes
  // it (libheif leaves it) and writes the same pixels as words.
  DecoderRegistry registry;
  RegisterAllDecoders(registry);
  ASSERT_EQ(registry.ProbeDecoders(file.c_str()), 1);
  EXPECT_EQ(registry.selected()->name(), "AVIF");
  registry.selected()->release();
  ImageStore store(registry);
  const SourceHandle loaded = store.LoadPicture(1, file.c_str());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(FirstDifference(direct.image, test::ToRgb(*loaded)), "");
}

INSTANTIATE_TEST_SUITE_P(Encodings, AvifAsBefore, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// HEIC stays with libheif, and the HEIF decoder of the program leaves AVIF
// alone even when the AVIF decoder is not there to take it.
TEST(AvifDecoder, HeicStaysWithLibheif) {
  TempDir dir;
  MakeSources(dir);
  Make(dir, "heif-enc -q 70 src.png -o f.heic && avifenc -s 8 src.png f.avif");
  AvifDecoder avif;
  EXPECT_FALSE(test::DecodeDirect(avif, dir.file("f.heic")).accepted);
  HeifDecoder heic_only(HeifFiles::kAllButAvif);
  EXPECT_FALSE(test::DecodeDirect(heic_only, dir.file("f.avif")).accepted);
  EXPECT_TRUE(test::DecodeDirect(heic_only, dir.file("f.heic")).complete);

  DecoderRegistry registry;
  RegisterAllDecoders(registry);
  ASSERT_EQ(registry.ProbeDecoders(dir.file("f.heic").c_str()), 1);
  EXPECT_EQ(registry.selected()->name(), "HEIF");
  registry.selected()->release();
}

// The type box decides: the major brand or any compatible one, and nothing
// outside the box.
TEST(AvifBrand, ReadsTheFileTypeBox) {
  auto box = [](const std::string& major, const std::vector<std::string>& compatible,
                std::size_t extra_length = 0) {
    std::string b = std::string(4, '\0') + "ftyp" + major + std::string(4, '\0');
    for (const auto& c : compatible) b += c;
    const std::size_t size = b.size() + extra_length;
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(size >> (24 - 8 * i));
    return std::vector<std::uint8_t>(b.begin(), b.end());
  };
  struct BrandCase {
    std::vector<std::uint8_t> bytes;
    bool avif;
  };
  std::vector<std::uint8_t> after = box("mif1", {"heic"});
  for (const char c : std::string("avif")) after.push_back(static_cast<std::uint8_t>(c));
  const BrandCase cases[] = {
      {box("avif", {"mif1", "miaf"}), true},
      {box("avis", {}), true},
      {box("mif1", {"miaf", "avif"}), true},
      {box("heic", {"mif1", "heic"}), false},
      {box("mif1", {"avif"}, 4), false},  // the box claims more than the file has
      {after, false},                     // 'avif' only after the box
      {std::vector<std::uint8_t>(15, 0), false},
  };
  for (const BrandCase& c : cases) {
    EXPECT_EQ(HasAvifBrand(c.bytes.data(), c.bytes.size()), c.avif)
        << std::string(c.bytes.begin(), c.bytes.end());
  }
}

// A grid whose descriptor declares more pixels than its image-size
// property, which libavif would assemble at the declared size: refused
// before decoding, as for HEIC (the descriptor patched from 192 x 128 to
// 16000 x 16000).
TEST(AvifDecoder, GridLargerThanItsPropertyIsRefused) {
  TempDir dir;
  MakeSources(dir);
  Make(dir, "avifenc -s 8 -y 420 -g 3x2 tiles.png f.avif");
  std::vector<std::uint8_t> bytes = test::ReadFileBytes(dir.file("f.avif"));
  // Version 0, 16-bit sides, 2 rows, 3 columns, 192 x 128.
  const std::string descriptor("\0\0\1\2\0\xC0\0\x80", 8);
  const std::size_t grid = std::string(bytes.begin(), bytes.end()).find(descriptor);
  ASSERT_NE(grid, std::string::npos);
  ASSERT_EQ(HeifGridOutputSize(bytes.data(), bytes.size()), std::pair(192u, 128u));
  for (const std::size_t at : {grid + 4, grid + 6}) {
    bytes[at] = 16000 >> 8;
    bytes[at + 1] = 16000 & 0xFF;
  }
  ASSERT_EQ(HeifGridOutputSize(bytes.data(), bytes.size()), std::pair(16000u, 16000u));
  test::WriteFileBytes(dir.file("huge.avif"), bytes);
  AvifDecoder avif;
  EXPECT_TRUE(test::DecodeDirect(avif, dir.file("f.avif")).complete);
  EXPECT_FALSE(test::DecodeDirect(avif, dir.file("huge.avif")).accepted);
}

// A picture large enough for dav1d's tile threads and the conversion's row
// bands, plain and turned (the conversion's other way of writing), decoded
// on one thread, two and every core: the same bytes.
TEST(AvifDecoder, SamePixelsWhateverTheThreadCount) {
  TempDir dir;
  Make(dir,
       "convert -size 640x480 plasma:fractal -seed 3 -depth 8 big.png && "
       "avifenc -s 8 -y 420 --tilerowslog2 1 --tilecolslog2 1 big.png plain.avif && "
       "avifenc -s 8 -y 444 -d 10 --tilecolslog2 1 --irot 1 --imir 1 big.png turned.avif");
  for (const char* name : {"plain.avif", "turned.avif"}) {
    SCOPED_TRACE(name);
    std::vector<std::vector<std::uint8_t>> decoded;
    for (const int threads : {1, 2, 0}) {
      const WorkerPool pool(threads);
      AvifDecoder avif;
      const DirectResult r = test::DecodeDirect(avif, dir.file(name));
      ASSERT_TRUE(r.complete) << threads << " threads";
      decoded.push_back(r.image.rgb);
    }
    EXPECT_EQ(decoded[0], decoded[1]);
    EXPECT_EQ(decoded[0], decoded[2]);
  }
}

}  // namespace
}  // namespace texcut
