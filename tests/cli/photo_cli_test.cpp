// The perspective mode honours a photo's EXIF orientation and colour
// profile (and keeps the stored pixels with --orient none / --color none).
// A whole picture cut at its own size gives exactly its pixels, so each
// case compares texcut-cli's output with the picture other tools make.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "tests/support/test_support.h"

namespace texcut {
namespace {

using test::DecodeWithImageMagick;
using test::FirstDifference;
using test::RgbImage;
using test::RunCli;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

const std::string kProfiles = test::Fixture("modern/");

void Make(const TempDir& dir, const std::string& command) {
  const auto r = RunCommand("cd " + ShellQuote(dir.path().string()) + " && (" + command +
                            ") >/dev/null 2>&1");
  ASSERT_EQ(r.exit_code, 0) << command;
}

// Cuts the whole W x H picture (W x H as it is shown) at its own size.
RgbImage CutWhole(const TempDir& dir, const std::string& in, int width, int height,
                  const std::string& options = "") {
  const std::string out = dir.file("cut.png");
  const std::string w = std::to_string(width), h = std::to_string(height);
  const auto r = RunCli("extract " + ShellQuote(dir.file(in)) + " " + ShellQuote(out) +
                        " --mapping projective --corners 0,0," + w + ",0," + w + "," + h + ",0," +
                        h + " --size " + w + "x" + h + " " + options);
  EXPECT_EQ(r.code, 0) << r.err;
  return DecodeWithImageMagick(out);
}

// ---- orientation ---------------------------------------------------------------

struct OrientationCase {
  int orientation;
  const char* upright;  // ImageMagick's operation that turns the stored picture upright
};

const OrientationCase kOrientations[] = {{1, ""},           {2, "-flop"},       {3, "-rotate 180"},
                                         {4, "-flip"},      {5, "-transpose"},  {6, "-rotate 90"},
                                         {7, "-transverse"}, {8, "-rotate 270"}};

// A stored 37 x 23 picture (sides of different parity, so that a swap or an
// off-by-one shows) tagged with each orientation: a JPEG (taken off the
// region decoder onto the whole-picture path), a PNG with the tag after its
// image data (where exiftool writes it), a WebP with an EXIF chunk and a
// TIFF (whose reader turns it partly itself).
TEST(PhotoCli, EveryOrientationMatchesAnIndependentTurn) {
  TempDir dir;
  Make(dir,
       "convert -size 37x23 gradient:red-blue \\( -size 37x23 pattern:checkerboard \\) "
       "-compose multiply -composite -depth 8 stored.png && "
       "convert stored.png -quality 95 -sampling-factor 1x1 stored.jpg && "
       "cwebp -quiet -lossless stored.png -o stored.webp && "
       "convert stored.png -compress none stored.tif");
  // What each carrier holds, decoded by the formats' own tools.
  Make(dir, "djpeg -dct int -ppm stored.jpg >jpeg.ppm && dwebp -quiet stored.webp -ppm -o webp.ppm");
  for (const OrientationCase& c : kOrientations) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation));
    const std::string tag = std::to_string(c.orientation);
    Make(dir, "rm -f t.jpg t.png t.webp t.tif && "
              "exiftool -q -Orientation#=" + tag + " -o t.tif stored.tif && "
              "exiftool -q -Orientation#=" + tag + " -o t.jpg stored.jpg && "
              "exiftool -q -Orientation#=" + tag + " -o t.png stored.png && "
              "exiftool -q -b -EXIF t.jpg >exif.bin && "
              "webpmux -set exif exif.bin stored.webp -o t.webp");
    const bool swaps = c.orientation >= 5;
    const int w = swaps ? 23 : 37, h = swaps ? 37 : 23;
    for (const auto& [file, stored] : {std::pair{"t.jpg", "jpeg.ppm"}, std::pair{"t.png", "stored.png"},
                                       std::pair{"t.webp", "webp.ppm"}, std::pair{"t.tif", "stored.png"}}) {
      SCOPED_TRACE(file);
      const RgbImage expected =
          DecodeWithImageMagick(dir.file(stored), std::string(c.upright));
      ASSERT_EQ(expected.width, w);
      EXPECT_EQ(FirstDifference(expected, CutWhole(dir, file, w, h)), "");
      // measure reads the upright size too: its default corners are the
      // centred half of it, so the largest useful size is half of it.
      const auto m = RunCli("measure " + ShellQuote(dir.file(file)));
      EXPECT_NE(m.out.find("largest useful size: " + std::to_string(w / 2)), std::string::npos)
          << m.out;
      // --orient none: the pixels as the decoders give them: the stored ones,
      // except that libtiff's reader turns a TIFF by orientations 1 to 4
      // (and by the untransposed part of 5 to 8) itself, as the classic
      // path has always loaded it.
      const bool tiff = std::string(file) == "t.tif";
      if (tiff) {
        const auto d = RunCli("decode " + ShellQuote(dir.file(file)) + " " +
                              ShellQuote(dir.file("classic.bmp")));
        ASSERT_EQ(d.code, 0) << d.err;
      }
      EXPECT_EQ(FirstDifference(DecodeWithImageMagick(dir.file(tiff ? "classic.bmp" : stored)),
                                CutWhole(dir, file, 37, 23, "--orient none")),
                "");
    }
  }
}

// ---- colour profiles -------------------------------------------------------------

// Patches of known colours, 8 x 8 pixels each: mid-tones and saturated
// colours, where wide-gamut profiles move values most, greys, and the
// corners of the cube.
const char* const kPatches[] = {"rgb(200,100,50)", "rgb(40,160,90)",  "rgb(70,80,210)",
                                "rgb(230,220,40)", "rgb(128,128,128)", "rgb(20,20,20)",
                                "rgb(255,0,0)",    "rgb(0,255,0)",     "rgb(0,0,255)",
                                "rgb(255,255,255)", "rgb(210,160,140)", "rgb(90,40,120)"};

std::string PatchesCommand() {
  std::string command = "convert";
  for (const char* p : kPatches) command += " -size 8x8 xc:'" + std::string(p) + "'";
  return command + " +append -depth 8 patches.png";
}

// How a carrier gets the profile, and what ImageMagick converts as the
// truth: the carrier's pixels as its reference decoder gives them, with the
// profile embedded ({icc} is the profile's path).
struct Carrier {
  const char* file;
  const char* make;       // from patches.png
  const char* reference;  // writes ref.png with the profile embedded
};

// (heif-enc and cjxl are given true-colour PNGs: heif-enc misreads the
// palette PNGs ImageMagick makes of few colours.)
const Carrier kCarriers[] = {
    {"p.png", "convert patches.png -profile {icc} p.png", "cp p.png ref.png"},
    {"p.jpg", "convert patches.png -profile {icc} -quality 100 -sampling-factor 1x1 p.jpg",
     "convert p.jpg ref.png"},
    // libwebp keeps the profile in an ICCP chunk that ImageMagick's reader
    // does not hand on: the lossless pixels are the patches.
    {"p.webp",
     "cwebp -quiet -lossless patches.png -o plain.webp && webpmux -set icc {icc} plain.webp -o p.webp",
     "convert patches.png -profile {icc} ref.png"},
    {"p.heic",
     "convert patches.png -profile {icc} PNG24:tagged.png && heif-enc -q 90 tagged.png -o p.heic",
     "heif-convert p.heic ref.png"},
    {"p.jxl", "convert patches.png -profile {icc} PNG24:tagged.png && cjxl -d 0 tagged.png p.jxl",
     "cp tagged.png ref.png"},
};

std::string WithProfile(std::string command, const std::string& icc) {
  for (std::size_t at; (at = command.find("{icc}")) != std::string::npos;) {
    command.replace(at, 5, icc);
  }
  return command;
}

// Little CMS behind both, perceptual intent: within 1 of ImageMagick's
// conversion of the same decoded pixels (it converts at 16 bits, texcut at
// 8), from every carrier of an embedded profile.
TEST(PhotoCli, WideGamutProfilesConvertToSrgbLikeImageMagick) {
  TempDir dir;
  Make(dir, PatchesCommand());
  const int w = 8 * static_cast<int>(std::size(kPatches)), h = 8;
  for (const char* profile : {"display-p3.icc", "adobe-rgb.icc"}) {
    const std::string icc = ShellQuote(kProfiles + profile);
    for (const Carrier& c : kCarriers) {
      SCOPED_TRACE(std::string(profile) + " in " + c.file);
      Make(dir, "rm -f ref.png && " + WithProfile(c.make, icc) + " && " +
                    WithProfile(c.reference, icc));
      const RgbImage stored = DecodeWithImageMagick(dir.file("ref.png"));
      const RgbImage expected = DecodeWithImageMagick(
          dir.file("ref.png"), "-intent Perceptual -profile " + ShellQuote(kProfiles + "srgb.icc"));
      ASSERT_EQ(expected.width, w);
      const RgbImage converted = CutWhole(dir, c.file, w, h);
      EXPECT_EQ(FirstDifference(expected, converted, 1), "");
      // The conversion did move the mid-tones (the first patch by more than
      // a few steps), and --color none keeps the stored values.
      EXPECT_GT(std::abs(int{converted.at(4, 4)[0]} - int{stored.at(4, 4)[0]}) +
                    std::abs(int{converted.at(4, 4)[2]} - int{stored.at(4, 4)[2]}),
                5);
      EXPECT_EQ(FirstDifference(stored, CutWhole(dir, c.file, w, h, "--color none")), "");
    }
  }
}

// An sRGB profile (or a PNG sRGB chunk) changes nothing: the stored values,
// exactly, as from a picture with no profile at all. A damaged profile is
// said on standard error, and the colours are kept.
TEST(PhotoCli, SrgbAndDamagedProfilesKeepTheStoredValues) {
  TempDir dir;
  Make(dir, PatchesCommand() + " && convert patches.png -profile " +
                ShellQuote(kProfiles + "srgb.icc") + " s.png && "
                "convert patches.png -intent Perceptual -define png:include-chunk=sRGB chunk.png && "
                "convert patches.png -profile " + ShellQuote(kProfiles + "display-p3.icc") +
                " -quality 100 -sampling-factor 1x1 p.jpg && cjpeg -quality 100 -sample 1x1 " +
                "-dct int patches.png >/dev/null 2>&1; "
                "convert patches.png -quality 100 -sampling-factor 1x1 plain.jpg");
  const int w = 8 * static_cast<int>(std::size(kPatches)), h = 8;
  const RgbImage stored = DecodeWithImageMagick(dir.file("patches.png"));
  EXPECT_EQ(FirstDifference(stored, CutWhole(dir, "s.png", w, h)), "");
  EXPECT_EQ(FirstDifference(stored, CutWhole(dir, "chunk.png", w, h)), "");

  // The profile's tag count (just after its 128-byte header, itself after
  // APP2's "ICC_PROFILE\0" and two counting bytes) made absurd.
  std::vector<std::uint8_t> bytes = test::ReadFileBytes(dir.file("p.jpg"));
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t at = text.find(std::string("ICC_PROFILE\0", 12));
  ASSERT_NE(at, std::string::npos);
  for (int i = 0; i < 4; ++i) bytes[at + 14 + 128 + i] = 0xFF;
  test::WriteFileBytes(dir.file("damaged.jpg"), bytes);
  const auto r = RunCli("extract " + ShellQuote(dir.file("damaged.jpg")) + " " +
                        ShellQuote(dir.file("out.png")) + " --mapping projective --corners 0,0," +
                        std::to_string(w) + ",0," + std::to_string(w) + ",8,0,8 --size " +
                        std::to_string(w) + "x8");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("colours kept as stored: its colour profile is damaged"), std::string::npos)
      << r.err;
  EXPECT_EQ(FirstDifference(DecodeWithImageMagick(dir.file("plain.jpg")),
                            DecodeWithImageMagick(dir.file("out.png"))),
            "");
}

// An AVIF without a profile whose coded colour description (nclx) names the
// P3 primaries with sRGB's curve: converted as the Display P3 profile
// would be, within 1 of ImageMagick's conversion; one naming sRGB's own
// primaries keeps its values exactly. Lossless (RGB kept as coded), so the
// stored values are the patches.
TEST(PhotoCli, AvifColourDescriptionIsHonoured) {
  TempDir dir;
  Make(dir, PatchesCommand() + " && convert patches.png PNG24:rgb.png && "
                "avifenc -l --cicp 12/13/0 rgb.png p3.avif && avifenc -l --cicp 1/13/0 rgb.png s.avif");
  const int w = 8 * static_cast<int>(std::size(kPatches)), h = 8;
  const RgbImage stored = DecodeWithImageMagick(dir.file("patches.png"));
  const RgbImage expected = DecodeWithImageMagick(
      dir.file("patches.png"), "-profile " + ShellQuote(kProfiles + "display-p3.icc") +
                                   " -intent Perceptual -profile " + ShellQuote(kProfiles + "srgb.icc"));
  EXPECT_EQ(FirstDifference(expected, CutWhole(dir, "p3.avif", w, h), 1), "");
  EXPECT_EQ(FirstDifference(stored, CutWhole(dir, "p3.avif", w, h, "--color none")), "");
  EXPECT_EQ(FirstDifference(stored, CutWhole(dir, "s.avif", w, h)), "");
}

// A PNG without a profile whose gAMA chunk says its samples are linear
// light (file gamma 1.0) and whose primaries are sRGB's (no cHRM): each
// sample is sRGB's encoding of the linear value, by the sRGB formula.
TEST(PhotoCli, PngGammaChunkIsHonoured) {
  TempDir dir;
  Make(dir, PatchesCommand() + " && convert patches.png -set gamma 1.0 "
                "-define png:exclude-chunk=sRGB,iCCP,cHRM lin.png");
  const int w = 8 * static_cast<int>(std::size(kPatches)), h = 8;
  const RgbImage stored = DecodeWithImageMagick(dir.file("patches.png"));
  RgbImage expected = stored;
  for (std::uint8_t& v : expected.rgb) {
    const double linear = v / 255.0;
    const double encoded =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    v = static_cast<std::uint8_t>(std::lround(255 * encoded));
  }
  EXPECT_EQ(FirstDifference(expected, CutWhole(dir, "lin.png", w, h), 1), "");
  EXPECT_EQ(FirstDifference(stored, CutWhole(dir, "lin.png", w, h, "--color none")), "");
}

}  // namespace
}  // namespace texcut
