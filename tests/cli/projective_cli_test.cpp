/*
 * Runs texcut-cli through a shell and checks how its projective mapping refuses bad input, cuts
 * pictures and measures quads. Pictures are compared as decoded pixels: the command writes a file,
 * ImageMagick decodes it, and FirstDifference or Psnr sets it against a crop or a second cut. The
 * expected side mostly comes from the program itself, through its decode command or another route
 * to the same cut, so these tests check that the routes agree. Each test works in its own TempDir
 * and has to make its inputs there before the command that reads them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace texcut {
namespace {

namespace fs = std::filesystem;
using test::RgbImage;
using test::ShellQuote;
using test::TempDir;

using Outcome = test::CliOutcome;
using test::RunCli;

// The rectangle must lie inside img, since nothing is clipped. Each row is copied as 3 * width
// bytes from the pixel at its left end, so the result is packed with no padding between rows.
RgbImage Crop(const RgbImage& img, int left, int top, int width, int height) {
  RgbImage out{width, height, {}};
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = img.at(left, top + y);
    out.rgb.insert(out.rgb.end(), row, row + 3 * width);
  }
  return out;
}

// Peak signal-to-noise ratio in dB over the colour samples. The subtraction is done in int, so it
// can go negative without wrapping. With each sample off by 1 the mean square error is 1 and the
// result 10 * log10(65025), about 48.1; equal pictures give infinity, which passes a lower bound.
// b must hold at least as many samples as a.
double Psnr(const RgbImage& a, const RgbImage& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) sum += std::pow(a.rgb[i] - b.rgb[i], 2);
  return 10 * std::log10(255.0 * 255.0 * a.rgb.size() / sum);
}

const std::string kPhoto = test::TestImage("jpeg/testorig.jpg");  // 227 x 149

TEST(ProjectiveCli, RefusesWhatItCannotCutWithTheReasonAndWritesNothing) {
  TempDir dir;
  const std::string in = ShellQuote(kPhoto) + " " + ShellQuote(dir.file("out.png"));
  const std::string pj = " --mapping projective";
  // The corners are x,y pairs for P1 to P4 in turn. In 0,0,10,0,0,10,10,10 the side from (10,0) to
  // (0,10) meets the side from (10,10) to (0,0) at (5,5), hence the crossing. In 0,0,10,0,3,3,0,10
  // the corner P3 falls short of the line from P2 to P4, as 3 + 3 is less than 10, hence the dent.
  struct Case {
    std::string args;
    const char* message;
  } cases[] = {
      {in + pj + " --corners 0,0,10,0,10,10", "give eight numbers"},
      {in + pj + " --corners 0,0,nan,0,10,10,0,10", "P2 is not a finite number"},
      {in + pj + " --corners 0,0,10,0,20,0,0,10", "P1, P2 and P3 lie on one line"},
      {in + pj + " --corners 0,0,10,0,0,10,10,10", "crosses itself"},
      {in + pj + " --corners 0,0,10,0,3,3,0,10", "concave at P3"},
      {in + pj + " --corners 5,5,5,5,5,5,5,5", "enclose no area"},
      {ShellQuote(kPhoto) + " " + ShellQuote(dir.file("out.jpg")) + pj, ".bmp, .png, .tga"},
      {in + pj + " --size 0", "invalid size"},
      {in + pj + " --size 16385", "invalid size"},
      {in + pj + " --size 20x30 --aspect auto", "give one side only"},
      {in + pj + " --aspect sideways", "invalid aspect"},
      {in + pj + " --aspect 0:1", "invalid aspect"},
      {in + pj + " --texture 64x64", "classic mapping only"},
      {in + " --mapping affine", "use classic or projective"},
      {in + " --aspect auto", "--aspect needs --mapping projective"},
  };
  for (const Case& c : cases) {
    const Outcome o = RunCli("extract " + c.args);
    EXPECT_EQ(o.code, 2) << c.args;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << ": " << o.err;
    // Both names are looked for because one case asks for out.jpg and the others for out.png.
    EXPECT_FALSE(fs::exists(dir.file("out.png")) || fs::exists(dir.file("out.jpg"))) << c.args;
  }
  // A picture that isn't there is a failure of the run, with exit status 1, where a wrong command
  // line gives 2.
  const Outcome missing = RunCli("extract " + ShellQuote(dir.file("none.jpg")) + " " +
                                       ShellQuote(dir.file("out.png")) + pj);
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
}

TEST(ProjectiveCli, AWholePixelRectangleAtItsOwnSizeIsTheCropInEveryFormat) {
  TempDir dir;
  // The classic decoder's pixels of the same picture.
  ASSERT_EQ(RunCli("decode " + ShellQuote(kPhoto) + " " + ShellQuote(dir.file("full.bmp"))).code, 0);
  const RgbImage full = test::DecodeWithImageMagick(dir.file("full.bmp"));
  ASSERT_EQ(full.width, 227);
  // Corners name the edges between pixels, not pixel centres: left 31 plus width 150 gives the
  // right edge 181, and top 17 plus height 101 gives the bottom edge 118. One output pixel then
  // covers exactly one source pixel, so the comparison allows no tolerance.
  const RgbImage crop = Crop(full, 31, 17, 150, 101);
  for (const char* ext : {"bmp", "png", "tga"}) {
    const std::string out = dir.file(std::string("crop.") + ext);
    const Outcome o = RunCli("extract " + ShellQuote(kPhoto) + " " + ShellQuote(out) +
                                   " --mapping projective --corners 31,17,181,17,181,118,31,118"
                                   " --size 150x101");
    ASSERT_EQ(o.code, 0) << o.err;
    // ImageMagick keeps a bottom-up TGA upside down unless told to orient it.
    EXPECT_EQ(test::FirstDifference(crop, test::DecodeWithImageMagick(out, "-auto-orient")), "") << ext;
  }
}

TEST(ProjectiveCli, ReadingAJpegAtAFractionOfItsSizeKeepsTheResultOfTheFullDecode) {
  TempDir dir;
  const std::string jpg = dir.file("photo.jpg"), bmp = dir.file("photo.bmp");
  ASSERT_EQ(test::RunCommand("convert -size 1600x1200 plasma:fractal -seed 5 -blur 0x0.7 -quality 92 " +
                             ShellQuote(jpg)).exit_code, 0);
  // The BMP holds the full-size pixels of the same JPEG, so the two cuts below differ only in how
  // their picture is read.
  ASSERT_EQ(RunCli("decode " + ShellQuote(jpg) + " " + ShellQuote(bmp)).code, 0);
  // A tilted quad over most of the picture onto small outputs: read at 1/2,
  // 1/4 and 1/8, and at 1/2 where the densest corner gives just over three
  // scaled pixels per output pixel (176 x 132). The tolerance: 50 dB and no
  // channel more than 8 off (55.8 to 57.8 dB measured).
  const std::string corners = " --mapping projective --corners 100.5,80.25,1500,180,1450,1100,160,1150";
  for (const char* size : {"160x120", "176x132", "80x60", "40x30"}) {
    const std::string job = corners + " --size " + size;
    ASSERT_EQ(RunCli("extract " + ShellQuote(jpg) + " " + ShellQuote(dir.file("a.png")) + job).code, 0);
    ASSERT_EQ(RunCli("extract " + ShellQuote(bmp) + " " + ShellQuote(dir.file("b.png")) + job).code, 0);
    const RgbImage shrunk = test::DecodeWithImageMagick(dir.file("a.png"));
    const RgbImage whole = test::DecodeWithImageMagick(dir.file("b.png"));
    // A width of zero has to stop the test here, as Psnr of an empty picture would divide zero by
    // zero.
    ASSERT_GT(shrunk.width, 0);
    // The two limits catch different errors. One channel off by 100 in a 160x120 output adds only
    // 10000 / 57600 to the mean square error, about 55.7 dB, and would pass the first; the limit
    // of 8 on each channel catches it.
    EXPECT_GT(Psnr(shrunk, whole), 50.0) << size;
    EXPECT_EQ(test::FirstDifference(whole, shrunk, 8), "") << size;
  }
}

TEST(ProjectiveCli, ATruncatedJpegGivesWhatItHolds) {
  TempDir dir;
  auto bytes = test::ReadFileBytes(kPhoto);
  // Cutting the compressed bytes in half leaves the header and the upper part of the picture, so
  // decoding starts normally and runs out of data on the way.
  bytes.resize(bytes.size() / 2);
  test::WriteFileBytes(dir.file("half.jpg"), bytes);
  ASSERT_EQ(RunCli("decode " + ShellQuote(kPhoto) + " " + ShellQuote(dir.file("full.bmp"))).code, 0);
  const Outcome o = RunCli("extract " + ShellQuote(dir.file("half.jpg")) + " " +
                                 ShellQuote(dir.file("out.png")) + " --mapping projective --size 227x149" +
                                 " --corners 0,0,227,0,227,149,0,149");
  // Running out of data is a warning on standard error, not a failure: the cut is still written
  // and the exit status stays 0.
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.err.find("Premature end of JPEG file"), std::string::npos) << o.err;
  // The rows the file still holds come through as they are.
  const RgbImage out = test::DecodeWithImageMagick(dir.file("out.png"));
  const RgbImage full = test::DecodeWithImageMagick(dir.file("full.bmp"));
  ASSERT_EQ(out.width, 227);
  // Only the top 16 rows are compared, because the rows below the break have no data to come from.
  EXPECT_EQ(test::FirstDifference(Crop(full, 0, 0, 227, 16), Crop(out, 0, 0, 227, 16)), "");
}

// A PNG or WebP cut on its own decodes only the part of the picture the
// output needs; a batch keeps the picture whole for the cuts after it. The
// two give the same bytes, for parts at odd places, far ones and none.
TEST(ProjectiveCli, APartOfAPngOrWebpCutsAsTheWholePictureDoes) {
  TempDir dir;
  ASSERT_EQ(test::RunCommand("cd " + ShellQuote(dir.path().string()) +
                             " && convert -size 301x203 plasma:fractal -seed 9 -strip -depth 8 s.ppm"
                             " && convert s.ppm PNG24:p.png && cwebp -quiet -q 80 s.ppm -o l.webp"
                             " && cwebp -quiet -lossless s.ppm -o ll.webp").exit_code, 0);
  // The picture is 301 x 203. The quads are a tilted one inside it, a rectangle on whole pixels,
  // one reaching past the top left, one reaching past the bottom right, and one wholly outside,
  // which needs no source pixels.
  const char* corners[] = {"[[30.5,20.25],[280,31],[270,190],[12,180]]",
                           "[[101,67],[140,67],[140,101],[101,101]]",
                           "[[-50,-30],[90,5],[80,120],[-20,100]]",
                           "[[250,170],[900,150],[950,700],[260,600]]",
                           "[[500,500],[600,500],[600,600],[500,600]]"};
  const auto write = [](const std::string& path, const std::string& text) {
    test::WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
  };
  std::string jobs;
  int n = 0;
  for (const char* picture : {"p.png", "l.webp", "ll.webp"}) {
    for (const char* quad : corners) {
      const std::string cut = dir.file("cut" + std::to_string(n) + ".png");
      // The number moves on only here, after both names are made, so cutN and keptN belong to the
      // same job.
      const std::string kept = dir.file("kept" + std::to_string(n++) + ".png");
      // The text stops inside the output path's quotes, so the same job can be finished twice with
      // different files and nothing else differing between the two routes.
      const std::string job = std::string("{\"version\":2,\"mapping\":\"projective\",\"picture\":") +
                              "{\"path\":\"" + dir.file(picture) + "\"},\"corners\":" + quad +
                              ",\"size\":\"97x61\",\"output\":{\"path\":\"";
      write(dir.file("one.json"), job + cut + "\"}}\n");
      const Outcome o = RunCli("extract --job " + ShellQuote(dir.file("one.json")));
      ASSERT_EQ(o.code, 0) << picture << " " << quad << ": " << o.err;
      jobs += job + kept + "\"}}\n";
    }
  }
  write(dir.file("jobs.jsonl"), jobs);
  const Outcome b = RunCli("batch " + ShellQuote(dir.file("jobs.jsonl")) + " --quiet");
  ASSERT_EQ(b.code, 0) << b.err;
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const auto cut = test::ReadFileBytes(dir.file("cut" + std::to_string(i) + ".png"));
    // Without this check two empty results would compare equal.
    ASSERT_FALSE(cut.empty());
    EXPECT_EQ(cut, test::ReadFileBytes(dir.file("kept" + std::to_string(i) + ".png")));
  }
}

TEST(ProjectiveCli, AspectAutoSetsTheOtherSideAndMeasureSaysWhatItFound) {
  TempDir dir;
  // Head-on: a parallelogram gives no camera, so the mean sides decide.
  const std::string corners = " --corners 10,10,210,10,210,110,10,110";
  const Outcome cut = RunCli("extract " + ShellQuote(kPhoto) + " " + ShellQuote(dir.file("a.png")) +
                                   " --mapping projective --aspect auto --size 100" + corners);
  ASSERT_EQ(cut.code, 0) << cut.err;
  EXPECT_NE(cut.err.find("mean side lengths"), std::string::npos) << cut.err;
  const RgbImage a = test::DecodeWithImageMagick(dir.file("a.png"));
  EXPECT_EQ(a.width, 100);
  // The quad is 210 - 10 = 200 wide and 110 - 10 = 100 high, an aspect of 2, so a width of 100
  // gives a height of 50.
  EXPECT_EQ(a.height, 50);

  const Outcome m = RunCli("measure " + ShellQuote(kPhoto) + corners);
  ASSERT_EQ(m.code, 0) << m.err;
  EXPECT_NE(m.out.find("aspect: 2.0000\n"), std::string::npos) << m.out;
  EXPECT_NE(m.out.find("aspect from: mean side lengths"), std::string::npos) << m.out;
  EXPECT_NE(m.out.find("focal length: unknown\n"), std::string::npos) << m.out;
  // The largest useful size is the quad's own extent in source pixels, 200 x 100.
  EXPECT_NE(m.out.find("largest useful size: 200x100\n"), std::string::npos) << m.out;
}

}  // namespace
}  // namespace texcut
