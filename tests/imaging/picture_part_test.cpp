// Part of a PNG or WebP picture read through the store (OpenPart and
// DecodePart), against the whole picture LoadPicture gives: the same pixels
// wherever the part lies, the same account of a damaged file, and the
// pictures whose decoder reads no part left to the whole load.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/decoder_registry.h"
#include "imaging/image_store.h"
#include "imaging/modern_decoders.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

// Runs a shell command in `dir`, failing the test when it fails.
void Make(const TempDir& dir, const std::string& command) {
  const auto r = RunCommand("cd " + ShellQuote(dir.path().string()) + " && (" + command +
                            ") >/dev/null 2>&1");
  ASSERT_EQ(r.exit_code, 0) << command;
}

struct Whole {
  std::vector<std::uint32_t> pixels;
  std::int32_t width = 0;
  std::int32_t height = 0;
  LoadReport report;
};

Whole LoadWhole(const std::string& path) {
  DecoderRegistry registry;
  RegisterAllDecoders(registry);
  ImageStore store(registry);
  Whole whole;
  const SourceHandle image = store.LoadPicture(1, path.c_str());
  whole.report = store.last_load();
  if (image == nullptr) return whole;
  whole.width = image->width();
  whole.height = image->height();
  for (std::int32_t y = 0; y < whole.height; ++y) {
    whole.pixels.insert(whole.pixels.end(), image->row(y), image->row(y) + whole.width);
  }
  return whole;
}

// The first pixel of `part` (at `at` in the picture) that differs from the
// whole picture's, or "".
std::string FirstDifference(const Whole& whole, const PictureRegion& part) {
  const SourceImage& px = *part.pixels;
  for (std::int32_t y = 0; y < px.height(); ++y) {
    for (std::int32_t x = 0; x < px.width(); ++x) {
      const std::uint32_t want =
          whole.pixels[static_cast<std::size_t>(part.top + y) * whole.width + part.left + x];
      if (px.row(y)[x] != want) {
        return "at " + std::to_string(part.left + x) + "," + std::to_string(part.top + y) + ": " +
               std::to_string(px.row(y)[x]) + " instead of " + std::to_string(want);
      }
    }
  }
  return "";
}

// Pictures of 203 x 141 (odd, so that chroma subsampling and the crop meet
// at odd columns and rows) in every kind of PNG and WebP the decoders take.
void MakePictures(const TempDir& dir) {
  Make(dir,
       "convert -size 203x141 plasma:fractal -seed 11 -strip -depth 8 src.ppm && "
       "convert src.ppm PNG24:rgb.png && convert src.ppm -colors 200 PNG8:palette.png && "
       "convert src.ppm -colorspace gray -depth 16 PNG:grey16.png && "
       "convert src.ppm \\( -size 203x141 gradient:white-black \\) -alpha off "
       "-compose copyopacity -composite PNG32:alpha.png && "
       "cwebp -quiet -q 75 src.ppm -o lossy.webp && "
       "cwebp -quiet -q 75 alpha.png -o lossy-alpha.webp && "
       "cwebp -quiet -lossless src.ppm -o lossless.webp");
}

TEST(PicturePart, EveryPartHoldsTheWholePicturesPixels) {
  TempDir dir;
  MakePictures(dir);
  // Parts at even and odd places and sizes, one pixel, whole rows and
  // columns, the edges, beyond them (clipped), and the whole picture.
  const Rect parts[] = {{0, 0, 203, 141},   {1, 1, 2, 2},       {0, 0, 1, 1},
                        {202, 140, 203, 141}, {37, 21, 38, 120},  {3, 5, 200, 6},
                        {17, 33, 96, 90},   {16, 32, 96, 90},   {101, 70, 203, 141},
                        {-40, -9, 31, 17},  {150, 100, 500, 300}, {63, 1, 64, 141}};
  for (const char* name : {"rgb.png", "palette.png", "grey16.png", "alpha.png", "lossy.webp",
                           "lossy-alpha.webp", "lossless.webp"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    const Whole whole = LoadWhole(path);
    ASSERT_EQ(whole.width, 203);
    ASSERT_EQ(whole.report.outcome, LoadReport::Outcome::kWhole);
    for (const Rect& wanted : parts) {
      SCOPED_TRACE(std::to_string(wanted.left) + "," + std::to_string(wanted.top) + " to " +
                   std::to_string(wanted.right) + "," + std::to_string(wanted.bottom));
      DecoderRegistry registry;
      RegisterAllDecoders(registry);
      ImageStore store(registry);
      const auto size = store.OpenPart(path.c_str());
      ASSERT_TRUE(size.has_value());
      EXPECT_EQ(*size, (std::pair<std::int32_t, std::int32_t>{203, 141}));
      const auto part = store.DecodePart(wanted);
      ASSERT_TRUE(part.has_value());
      EXPECT_EQ(store.last_load().outcome, LoadReport::Outcome::kWhole);
      const Rect clipped = wanted.Intersect(Rect{0, 0, 203, 141});
      EXPECT_EQ((Rect{part->left, part->top, part->left + part->pixels->width(),
                      part->top + part->pixels->height()}),
                clipped);
      EXPECT_EQ(part->scale, 1);
      EXPECT_EQ(part->picture_width, 203);
      EXPECT_EQ(part->picture_height, 141);
      EXPECT_EQ(FirstDifference(whole, *part), "");
    }
  }
}

// A file cut short: the part holds what the whole picture holds there, and
// the account is the whole load's, except that a PNG part above the cut
// is whole, as its rows come before the cut and the rest is never read.
TEST(PicturePart, ADamagedPictureGivesWhatTheWholeLoadGivesThere) {
  TempDir dir;
  MakePictures(dir);
  const auto cut_short = [&](const char* from, const char* to, double fraction) {
    auto bytes = test::ReadFileBytes(dir.file(from));
    bytes.resize(static_cast<std::size_t>(bytes.size() * fraction));
    test::WriteFileBytes(dir.file(to), bytes);
  };
  cut_short("rgb.png", "cut.png", 0.6);
  cut_short("lossy.webp", "cut.webp", 0.6);
  cut_short("lossless.webp", "cut-lossless.webp", 0.6);
  struct Case {
    const char* name;
    Rect part;
    LoadReport::Outcome outcome;
  };
  const Case cases[] = {
      {"cut.png", {10, 0, 150, 141}, LoadReport::Outcome::kDamaged},
      {"cut.png", {10, 20, 150, 40}, LoadReport::Outcome::kWhole},
      {"cut.webp", {10, 0, 150, 141}, LoadReport::Outcome::kDamaged},
      {"cut.webp", {11, 101, 150, 141}, LoadReport::Outcome::kDamaged},
      {"cut-lossless.webp", {3, 7, 202, 140}, LoadReport::Outcome::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" from row ") + std::to_string(c.part.top));
    const Whole whole = LoadWhole(dir.file(c.name));
    ASSERT_EQ(whole.report.outcome, LoadReport::Outcome::kDamaged);
    DecoderRegistry registry;
    RegisterAllDecoders(registry);
    ImageStore store(registry);
    ASSERT_TRUE(store.OpenPart(dir.file(c.name).c_str()).has_value());
    const auto part = store.DecodePart(c.part);
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(store.last_load().outcome, c.outcome);
    if (c.outcome != LoadReport::Outcome::kWhole) {
      EXPECT_EQ(store.last_load().reason, whole.report.reason);
    }
    EXPECT_EQ(FirstDifference(whole, *part), "");
  }
}

// What no decoder reads a part of is left to the whole load, and what is
// refused says why.
TEST(PicturePart, OnlyStillPngAndWebpPicturesOpenInPart) {
  TempDir dir;
  MakePictures(dir);
  Make(dir,
       "convert src.ppm -interlace PNG PNG24:interlaced.png && convert src.ppm BMP3:src.bmp && "
       "convert src.ppm src.tga && convert src.ppm -quality 90 src.jpg && "
       "convert src.ppm src.tif");
  for (const std::string& path :
       {dir.file("interlaced.png"), dir.file("src.bmp"), dir.file("src.tga"), dir.file("src.jpg"),
        dir.file("src.tif"), test::Fixture("modern/animated.webp"), dir.file("none.png")}) {
    SCOPED_TRACE(path);
    DecoderRegistry registry;
    RegisterAllDecoders(registry);
    ImageStore store(registry);
    EXPECT_FALSE(store.OpenPart(path.c_str()).has_value());
    EXPECT_FALSE(store.DecodePart(Rect{0, 0, 10, 10}).has_value());
  }
  DecoderRegistry registry;
  RegisterAllDecoders(registry);
  ImageStore store(registry);
  store.RefuseImplausibleFiles(true);
  const std::string bomb = test::Fixture("bombs/png-16384x16384-header.png");
  EXPECT_FALSE(store.OpenPart(bomb.c_str()).has_value());
  EXPECT_EQ(store.last_load().outcome, LoadReport::Outcome::kRefused);
  EXPECT_NE(store.last_load().reason.find("far too small"), std::string::npos);
}

}  // namespace
}  // namespace texcut
