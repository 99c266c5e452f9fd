// HEIF, AVIF, WebP and JPEG XL decoders against the formats' own reference
// decoders, on files the reference encoders make at test time.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imaging/avif_decoder.h"
#include "imaging/decoder_registry.h"
#include "imaging/heif_decoder.h"
#include "imaging/image_store.h"
#include "imaging/jxl_decoder.h"
#include "imaging/modern_decoders.h"
#include "imaging/webp_decoder.h"
#include "tests/imaging/modern_sources.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

using test::DecodeWithImageMagick;
using test::DirectResult;
using test::FirstDifference;
using test::Make;
using test::MakeSources;
using test::ReadFileBytes;
using test::RgbImage;
using test::TempDir;
using test::WriteFileBytes;

constexpr std::uint8_t kUntouched = 0xA5;

enum class Format { kHeif, kAvif, kWebp, kJxl };

DirectResult DecodeWith(Format format, const std::string& path) {
  HeifDecoder heif;
  AvifDecoder avif;
  WebpDecoder webp;
  JpegXlDecoder jxl;
  ImageDecoder& decoder = format == Format::kHeif   ? static_cast<ImageDecoder&>(heif)
                          : format == Format::kAvif ? static_cast<ImageDecoder&>(avif)
                          : format == Format::kWebp ? static_cast<ImageDecoder&>(webp)
                                                    : static_cast<ImageDecoder&>(jxl);
  return test::DecodeDirect(decoder, path, kUntouched);
}

struct Case {
  const char* name;
  Format format;
  const char* encode;     // makes f.<ext> from the sources
  const char* file;       // what it makes
  const char* reference;  // the format's reference decoder, f.* into ref.png or ref.ppm
  const char* expected;   // the picture the decoder must give
  int tolerance;          // largest difference per sample allowed, see below
};

// Tolerances: 0 where the reference decoder uses the same library and the
// same 8-bit output. AVIF against avifdec: both decode the same AV1 samples
// (AV1 decoding is exact); avifdec is asked for nearest chroma upsampling,
// as libheif 1.15 and the AVIF decoder do it (its default bilinear one
// differs by up to 18 at sharp colour edges), and each converts YUV to RGB
// with its own fixed-point rounding: within 1. The AVIF files are the AVIF
// decoder's (libavif), which the store gives them to. 10-bit files: heif-convert and avifdec
// write 16-bit PNGs that ImageMagick rounds to 8 bits, while the decoder
// rounds the 10-bit samples itself: within 1.
const Case kCases[] = {
    {"HeicLossy", Format::kHeif, "heif-enc -q 70 src.png -o f.heic", "f.heic",
     "heif-convert f.heic ref.png", "ref.png", 0},
    {"HeicLossless", Format::kHeif,
     "heif-enc -L -p chroma=444 --matrix_coefficients=0 src.png -o f.heic", "f.heic",
     "heif-convert f.heic ref.png", "ref.png", 0},
    {"HeicWithProfile", Format::kHeif,
     "convert src.png -profile " TEXCUT_FIXTURES "/modern/display-p3.icc PNG24:tagged.png && "
     "heif-enc -q 70 tagged.png -o f.heic",
     "f.heic", "heif-convert f.heic ref.png", "ref.png", 0},
    {"HeicAlpha", Format::kHeif, "heif-enc -q 70 alpha.png -o f.heic", "f.heic",
     "heif-convert f.heic ref.png", "ref.png", 0},
    {"Heic10Bit", Format::kHeif, "heif-enc -b 10 -q 70 deep.png -o f.heic", "f.heic",
     "heif-convert f.heic ref.png", "ref.png", 1},
    {"AvifFromLibheif", Format::kAvif, "heif-enc -A -q 70 src.png -o f.avif", "f.avif",
     "avifdec -u nearest f.avif ref.png", "ref.png", 1},
    {"AvifFromLibavif", Format::kAvif, "avifenc -s 8 src.png f.avif", "f.avif",
     "avifdec -u nearest f.avif ref.png", "ref.png", 1},
    {"AvifAlpha", Format::kAvif, "avifenc -s 8 alpha.png f.avif", "f.avif",
     "avifdec -u nearest f.avif ref.png", "ref.png", 1},
    {"Avif10Bit", Format::kAvif, "avifenc -s 8 -d 10 deep.png f.avif", "f.avif",
     "avifdec -u nearest f.avif ref.png", "ref.png", 1},
    {"WebpLossy", Format::kWebp, "cwebp -q 70 src.png -o f.webp", "f.webp",
     "dwebp f.webp -ppm -o ref.ppm", "ref.ppm", 0},
    {"WebpLossless", Format::kWebp, "cwebp -lossless src.png -o f.webp", "f.webp",
     "dwebp f.webp -ppm -o ref.ppm", "src.png", 0},
    {"WebpAlpha", Format::kWebp, "cwebp -q 70 -exact alpha.png -o f.webp", "f.webp",
     "dwebp f.webp -ppm -o ref.ppm", "ref.ppm", 0},
    // dwebp reads no animation: the first frame, lossless, is the source.
    {"WebpAnimation", Format::kWebp, "img2webp -lossless src.png frame2.png -o f.webp", "f.webp",
     "true", "src.png", 0},
    {"JxlLossy", Format::kJxl, "cjxl -d 1.5 src.png f.jxl", "f.jxl", "djxl f.jxl ref.png",
     "ref.png", 0},
    {"JxlLossless", Format::kJxl, "cjxl -d 0 src.png f.jxl", "f.jxl", "djxl f.jxl ref.png",
     "src.png", 0},
    {"JxlAlpha", Format::kJxl, "cjxl -d 1.5 alpha.png f.jxl", "f.jxl", "djxl f.jxl ref.png",
     "ref.png", 0},
    // 545 rows make the bare codestream's third byte 2: the TGA probe's
    // type byte, which must not win.
    {"JxlTgaLookalike", Format::kJxl,
     "convert src.png -resize 97x545! -depth 8 tall.png && cjxl -d 0 tall.png f.jxl && "
     "test \"$(od -An -tu1 -j2 -N1 f.jxl)\" -eq 2",
     "f.jxl", "djxl f.jxl ref.png", "tall.png", 0},
    {"JxlContainer", Format::kJxl, "cjxl -d 0 --container=1 src.png f.jxl", "f.jxl",
     "djxl f.jxl ref.png", "src.png", 0},
};

class ModernDecoder : public testing::TestWithParam<Case> {};

TEST_P(ModernDecoder, MatchesReferenceDecoder) {
  const Case& c = GetParam();
  TempDir dir;
  MakeSources(dir);
  Make(dir, c.encode);
  Make(dir, c.reference);
  const RgbImage expected = DecodeWithImageMagick(dir.file(c.expected), "-alpha off");
  ASSERT_GT(expected.width, 0);

  const DirectResult direct = DecodeWith(c.format, dir.file(c.file));
  ASSERT_TRUE(direct.accepted);
  EXPECT_TRUE(direct.complete);
  EXPECT_EQ(direct.buffer_fault, "");
  EXPECT_EQ(FirstDifference(expected, direct.image, c.tolerance), "");

  // Through the store with every decoder registered: the same picture.
  DecoderRegistry registry;
  RegisterAllDecoders(registry);
  ImageStore store(registry);
  const SourceHandle loaded = store.LoadPicture(1, dir.file(c.file).c_str());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(FirstDifference(direct.image, test::ToRgb(*loaded)), "");
  const auto size = store.PictureSize(dir.file(c.file).c_str());
  ASSERT_TRUE(size);
  EXPECT_EQ(size->first, expected.width);
  EXPECT_EQ(size->second, expected.height);
}

INSTANTIATE_TEST_SUITE_P(Formats, ModernDecoder, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A file cut short anywhere is refused or decoded as far as it goes, never
// read past its end (the sanitizer build watches) and never written outside
// the picture's bytes. Each format's cuts fall in its header, in its boxes
// or chunks, and in its coded data.
TEST(ModernDecoderHostile, TruncatedFilesAreRefusedOrPartial) {
  TempDir dir;
  MakeSources(dir);
  Make(dir,
       "heif-enc -q 70 src.png -o f.heic && avifenc -s 8 src.png f.avif && "
       "cwebp -q 70 src.png -o f.webp && cwebp -lossless alpha.png -o l.webp && "
       "cjxl -d 1.5 src.png f.jxl && cjxl -d 0 --container=1 src.png c.jxl && "
       "img2webp -lossless src.png frame2.png -o a.webp");
  const std::pair<const char*, Format> files[] = {
      {"f.heic", Format::kHeif}, {"f.avif", Format::kHeif}, {"f.avif", Format::kAvif},
      {"f.webp", Format::kWebp},
      {"l.webp", Format::kWebp}, {"a.webp", Format::kWebp}, {"f.jxl", Format::kJxl},
      {"c.jxl", Format::kJxl}};
  for (const auto& [name, format] : files) {
    const auto whole = ReadFileBytes(dir.file(name));
    const DirectResult full = DecodeWith(format, dir.file(name));
    ASSERT_TRUE(full.complete) << name;
    for (const double part : {0.02, 0.1, 0.3, 0.5, 0.8, 0.97}) {
      const auto keep = static_cast<std::size_t>(whole.size() * part);
      const std::string cut = dir.file("cut");
      WriteFileBytes(cut, std::vector<std::uint8_t>(whole.begin(), whole.begin() + keep));
      const DirectResult r = DecodeWith(format, cut);
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(keep) + " bytes");
      EXPECT_FALSE(r.complete);
      EXPECT_EQ(r.buffer_fault, "");
      if (r.accepted) {
        EXPECT_EQ(r.width, full.width);
        EXPECT_EQ(r.height, full.height);
      }
    }
  }
}

// A header claiming more pixels than the bound is taken at the decoder's
// word only as far as the store's check, which refuses it before the
// picture's memory (or the library's own, such as libwebp's canvas of 1.6
// GB) is taken: an animated WebP's extended header (24-bit canvas sides) and
// a HEIC's image-size property (ispe, 32-bit sides), each set to 20000 x
// 20000.
TEST(ModernDecoderHostile, SizeBeyondTheBoundIsRefused) {
  TempDir dir;
  MakeSources(dir);
  Make(dir,
       "img2webp -lossless src.png frame2.png -o a.webp && heif-enc -q 50 src.png -o f.heic && "
       "avifenc -s 8 src.png f.avif");
  constexpr std::uint32_t kSide = 20000;  // 4e8 pixels

  std::vector<std::uint8_t> webp = ReadFileBytes(dir.file("a.webp"));
  ASSERT_GE(webp.size(), 30u);
  ASSERT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8X");
  for (int i = 0; i < 3; ++i) {
    webp[24 + i] = static_cast<std::uint8_t>((kSide - 1) >> (8 * i));
    webp[27 + i] = static_cast<std::uint8_t>((kSide - 1) >> (8 * i));
  }
  WriteFileBytes(dir.file("huge.webp"), webp);

  // Every ispe (the coded image's, and the item's after its crop).
  for (const char* name : {"f.heic", "f.avif"}) {
    std::vector<std::uint8_t> heif = ReadFileBytes(dir.file(name));
    const std::string text(heif.begin(), heif.end());
    int patched = 0;
    for (std::size_t ispe = text.find("ispe"); ispe != std::string::npos && ispe + 16 <= heif.size();
         ispe = text.find("ispe", ispe + 4), ++patched) {
      for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < 4; ++i) {
          heif[ispe + 8 + 4 * side + i] = static_cast<std::uint8_t>(kSide >> (24 - 8 * i));
        }
      }
    }
    ASSERT_GT(patched, 0) << name;
    WriteFileBytes(dir.file(std::string("huge") + (name + 1)), heif);
  }

  // The WebP decoder takes the header's size and leaves the bound to the
  // store; libheif's side limit refuses the HEIC in the decoder already,
  // and libavif's the AVIF.
  struct Case {
    const char* name;
    Format format;
    bool decoder_refuses;
  };
  for (const Case& c : {Case{"huge.webp", Format::kWebp, false}, Case{"huge.heic", Format::kHeif, true},
                        Case{"huge.avif", Format::kAvif, true}}) {
    const std::string name = c.name;
    SCOPED_TRACE(name);
    const DirectResult direct = DecodeWith(c.format, dir.file(name));
    if (c.decoder_refuses) {
      EXPECT_FALSE(direct.accepted);
    } else {
      ASSERT_TRUE(direct.accepted);
      EXPECT_EQ(direct.width, static_cast<std::int32_t>(kSide));
      EXPECT_FALSE(direct.decoded);
    }

    DecoderRegistry registry;
    RegisterAllDecoders(registry);
    ImageStore store(registry);
    EXPECT_EQ(store.LoadPicture(1, dir.file(name).c_str()), nullptr);
    EXPECT_FALSE(store.PictureSize(dir.file(name).c_str()));
  }
}

}  // namespace
}  // namespace texcut
