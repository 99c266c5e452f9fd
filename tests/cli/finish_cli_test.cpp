/*
 * Checks how the finish command, and extract with --light, even out the light across a texture.
 * The test pictures are made with ImageMagick with a known fall-off from left to right, so a
 * result can be judged by the ratio between its left and right quarters, which comes near 1 when
 * the light is even. Other checks compare bytes: between thread counts, and between a cut and its
 * repeats from the recorded job file through extract and batch. Refused command lines must give
 * their reason and leave no output.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

namespace texcut {
namespace {

namespace fs = std::filesystem;
using test::RunCli;
using test::ShellQuote;
using test::TempDir;

const std::string kPhoto = test::TestImage("jpeg/testorig.jpg");  // 227 x 149

// A grainy texture lit from the left: white there, 40 % grey on the right.
std::string LitTexture(const TempDir& dir, const std::string& name = "lit.png", int side = 96) {
  const std::string path = dir.file(name), s = std::to_string(side);
  // Noise on flat grey, blurred a little, is the grain; the seed keeps it the same from run to
  // run. The gradient is drawn from top to bottom, and turning it by 270 degrees brings its white
  // end to the left. Multiplying dims the grain together with its ground, as weaker light would.
  // The brackets are escaped because the command goes through a shell.
  const auto r = test::RunCommand("convert -size " + s + "x" + s + " xc:gray70 -seed 4 -attenuate 0.6 +noise Uniform " +
                                  "-blur 0x0.6 \\( -size " + s + "x" + s + " gradient:white-gray40 -rotate 270 \\) " +
                                  "-compose multiply -composite " + ShellQuote(path));
  EXPECT_EQ(r.exit_code, 0);
  return path;
}

// The mean of the left and of the right quarter, over all channels.
std::pair<double, double> Sides(const test::RgbImage& img) {
  // Plain sums, not divided by the number of samples. Both quarters have the same number, 24 * 96
  // * 3 = 6912 for the default side of 96, so the ratio of the two is the ratio of the means; a
  // single value means nothing without the picture's size.
  double left = 0, right = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width / 4; ++x)
      for (int c = 0; c < 3; ++c) {
        left += img.at(x, y)[c];
        // Mirrors the column: in a picture 96 wide, x = 0 reads column 95 and x = 23 reads column
        // 72.
        right += img.at(img.width - 1 - x, y)[c];
      }
  return {left, right};
}

TEST(FinishCli, RefusesWhatItCannotFinishWithTheReasonAndWritesNothing) {
  TempDir dir;
  const std::string lit = ShellQuote(LitTexture(dir));
  ASSERT_EQ(test::RunCommand("convert -size 5x40 xc:gray50 " + ShellQuote(dir.file("thin.png"))).exit_code, 0);
  const std::string out = ShellQuote(dir.file("out.png"));
  // The code tells when the fault can be known. What the command line alone shows is 2; what
  // appears only on reading the picture is 1. So the 5x40 file gives 1, while extract with --size
  // 6 gives 2 for the same "too small" reason, because the size is already in the options.
  struct Case {
    std::string args;
    int code;
    const char* message;
  } cases[] = {
      {"finish " + lit + " " + out, 2, "finish needs a step: --light flat or --light keep-colour"},
      {"finish " + lit + " " + ShellQuote(dir.file("out.jpg")) + " --light flat", 2, ".bmp, .png, .tga"},
      {"finish " + lit + " " + out + " --light bright", 2, "invalid light 'bright': use flat or keep-colour"},
      {"finish " + lit + " " + out + " --light as-shot", 2, "invalid light 'as-shot'"},
      {"finish " + lit + " " + out + " --light-scale 40", 2, "--light-scale needs --light"},
      {"finish " + lit + " " + out + " --light flat --light-scale 3", 2, "invalid light scale '3'"},
      {"finish " + lit + " " + out + " --light flat --light-scale 4x", 2, "invalid light scale"},
      {"finish " + lit + " " + out + " --light flat --aspect auto", 2, "finish takes --light, --light-scale, --tile"},
      {"finish " + lit + " " + out + " --light flat --size 64", 2, "--size needs --tile"},
      {"finish " + lit + " --light flat", 2, "finish needs IN and OUT"},
      {"finish " + lit + " " + out + " --light flat --threads 0", 2, "--threads"},
      {"finish " + lit + " " + out + " --light flat --light flat", 2, "given more than once"},
      {"finish " + lit + " " + lit + " --light flat", 2, "the output"},
      {"finish " + ShellQuote(dir.file("none.png")) + " " + out + " --light flat", 1, "No such file"},
      {"finish " + ShellQuote(dir.file("thin.png")) + " " + out + " --light flat", 1,
       "too small for even light (5x40): it needs at least 8x8 pixels"},
      {"extract " + ShellQuote(kPhoto) + " " + ShellQuote(dir.file("out.bmp")) + " --light flat", 2,
       "--light needs --mapping projective"},
      {"extract " + ShellQuote(kPhoto) + " " + ShellQuote(dir.file("out.bmp")) + " --light-scale 9", 2,
       "--light-scale needs --mapping projective"},
      {"extract " + ShellQuote(kPhoto) + " " + out + " --mapping projective --size 6 --light flat", 2,
       "too small for even light (6x6)"},
      {"extract " + ShellQuote(kPhoto) + " " + out + " --mapping projective --light dim", 2, "invalid light 'dim'"},
  };
  for (const Case& c : cases) {
    const test::CliOutcome o = RunCli(c.args);
    EXPECT_EQ(o.code, c.code) << c.args << "\n" << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << ": " << o.err;
    // The cases name different outputs, so all three names are looked for after each one. Nothing
    // is deleted in between, which means the first case to report a file is the one that wrote it.
    for (const char* name : {"out.png", "out.jpg", "out.bmp"}) EXPECT_FALSE(fs::exists(dir.file(name))) << c.args;
  }
  // One case above names this file as both input and output; the refusal must leave it in place.
  EXPECT_TRUE(fs::exists(dir.file("lit.png")));
}

TEST(FinishCli, EvensTheLightInEveryFormatTheSameOnAnyNumberOfThreads) {
  TempDir dir;
  const std::string lit = LitTexture(dir);
  const auto [left, right] = Sides(test::DecodeWithImageMagick(lit));
  // Makes sure there is uneven light to remove. The gradient falls from 1.0 to 0.4, so the left
  // quarter averages about 0.925 and the right about 0.475, a ratio near 1.95.
  ASSERT_GT(left / right, 1.6);
  // Made with the default scale and number of threads; flat.png is the reference for the rest of
  // this test.
  ASSERT_EQ(RunCli("finish " + ShellQuote(lit) + " " + ShellQuote(dir.file("flat.png")) + " --light flat").code, 0);
  const test::RgbImage flat = test::DecodeWithImageMagick(dir.file("flat.png"));
  ASSERT_EQ(flat.width, 96);
  const auto [l, r] = Sides(flat);
  EXPECT_NEAR(l / r, 1.0, 0.05);
  for (const char* other : {"flat.bmp", "flat.tga"}) {
    const test::CliOutcome o = RunCli("finish " + ShellQuote(lit) + " " + ShellQuote(dir.file(other)) + " --light flat");
    ASSERT_EQ(o.code, 0) << o.err;
    // Pixels are compared here, since the files differ in format. -auto-orient turns a picture
    // upright if its file records another orientation, so rows stored in another order do not
    // count as a difference.
    EXPECT_EQ(test::FirstDifference(flat, test::DecodeWithImageMagick(dir.file(other), "-auto-orient")), "") << other;
  }
  for (const char* threads : {"1", "3"}) {
    const std::string out = dir.file(std::string("t") + threads + ".png");
    ASSERT_EQ(RunCli("finish " + ShellQuote(lit) + " " + ShellQuote(out) + " --light flat --threads " + threads).code, 0);
    // Both are PNG files, so whole files can be compared, which is stricter than comparing pixels.
    EXPECT_EQ(test::ReadFileBytes(out), test::ReadFileBytes(dir.file("flat.png"))) << threads;
  }
  ASSERT_EQ(RunCli("finish " + ShellQuote(lit) + " " + ShellQuote(dir.file("wide.png")) +
                   " --light flat --light-scale 80").code, 0);
  // Shows that --light-scale reaches the result; a scale that was read and then ignored would give
  // flat.png again.
  EXPECT_NE(test::ReadFileBytes(dir.file("wide.png")), test::ReadFileBytes(dir.file("flat.png")));
}

TEST(FinishCli, FlatTakesTheCastOutAndKeepColourLeavesIt) {
  TempDir dir;
  const std::string lit = LitTexture(dir), cast = dir.file("cast.png");
  // Warm light on the left, blue on the right.
  ASSERT_EQ(test::RunCommand("convert " + ShellQuote(lit) + " \\( -size 96x96 gradient:'#ffa070'-'#70a0ff' -rotate 270 \\) " +
                             "-compose multiply -composite " + ShellQuote(cast)).exit_code, 0);
  // Red over blue on the left, against the same on the right.
  const auto swing = [](const test::RgbImage& img) {
    double lr = 0, lb = 0, rr = 0, rb = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width / 4; ++x) {
        lr += img.at(x, y)[0];
        lb += img.at(x, y)[2];
        rr += img.at(img.width - 1 - x, y)[0];
        rb += img.at(img.width - 1 - x, y)[2];
      }
    // Light that dims red and blue equally cancels out within each side, so this measures colour
    // alone; 1 means the same tint on both sides. At the very edges the cast gives (255 / 112) /
    // (112 / 255), about 5.2. Averaged over the quarters it is about 3.3, which is why the test
    // can ask for more than 3.0 before finishing.
    return (lr / lb) / (rr / rb);
  };
  const double before = swing(test::DecodeWithImageMagick(cast));
  ASSERT_GT(before, 3.0);
  for (const char* mode : {"flat", "keep-colour"}) {
    const std::string out = dir.file(std::string(mode) + ".png");
    ASSERT_EQ(RunCli("finish " + ShellQuote(cast) + " " + ShellQuote(out) + " --light " + mode).code, 0);
    const double after = swing(test::DecodeWithImageMagick(out));
    if (std::string(mode) == "flat") {
      // The tolerance is absolute around 1 here, but a tenth of the starting value for
      // keep-colour, whose swing should stay where it was.
      EXPECT_NEAR(after, 1.0, 0.1);
    } else {
      EXPECT_NEAR(after, before, 0.1 * before);
    }
  }
}

TEST(FinishCli, ACornerFileMakesTheSameBytesAgainWithExtractAndBatch) {
  TempDir dir;
  const std::string cut = " --mapping projective --corners 20.5,10,200,15,210,140,10,130 --size 64";
  const std::string a = dir.file("a.png"), job = dir.file("a.texcut.json");
  const test::CliOutcome made = RunCli("extract " + ShellQuote(kPhoto) + " " + ShellQuote(a) + cut +
                                       " --light flat --light-scale 24 --write-job " + ShellQuote(job));
  ASSERT_EQ(made.code, 0) << made.err;
  ASSERT_EQ(RunCli("extract " + ShellQuote(kPhoto) + " " + ShellQuote(dir.file("plain.png")) + cut).code, 0);
  // Without this, a light option that did nothing would still pass the comparisons below.
  EXPECT_NE(test::ReadFileBytes(a), test::ReadFileBytes(dir.file("plain.png")));

  nlohmann::json recorded = nlohmann::json::parse(std::ifstream(job));
  EXPECT_EQ(recorded["version"], 3);
  // Compared as JSON values, so the order of the keys and the spacing in the file do not matter,
  // but an additional key would fail.
  EXPECT_EQ(recorded["finish"], nlohmann::json::parse(R"({"light": "flat", "light_scale": 24})"));

  ASSERT_EQ(RunCli("extract --job " + ShellQuote(job) + " " + ShellQuote(dir.file("b.png"))).code, 0);
  EXPECT_EQ(test::ReadFileBytes(dir.file("b.png")), test::ReadFileBytes(a));
  // The command line's light replaces the file's.
  ASSERT_EQ(RunCli("extract --job " + ShellQuote(job) + " " + ShellQuote(dir.file("k.png")) +
                   " --light keep-colour").code, 0);
  EXPECT_NE(test::ReadFileBytes(dir.file("k.png")), test::ReadFileBytes(a));
  // The command line overrides the mapping in the file but leaves the file's light in force. The
  // two do not go together, so this is a usage error rather than a cut with the light silently
  // dropped.
  const test::CliOutcome classic = RunCli("extract --job " + ShellQuote(job) + " " + ShellQuote(dir.file("c.bmp")) +
                                          " --mapping classic");
  EXPECT_EQ(classic.code, 2);
  EXPECT_NE(classic.err.find("projective mapping only"), std::string::npos) << classic.err;

  // Only the path is changed, so whatever else the job records, the finish included, goes to batch
  // as extract wrote it.
  recorded["output"]["path"] = dir.file("batch.png");
  std::ofstream(dir.file("jobs.jsonl")) << recorded.dump() << "\n";
  const test::CliOutcome batch = RunCli("batch " + ShellQuote(dir.file("jobs.jsonl")) + " --quiet");
  ASSERT_EQ(batch.code, 0) << batch.err;
  // Closes the circle: the direct cut, the job file and the batch line all have to give the same
  // file.
  EXPECT_EQ(test::ReadFileBytes(dir.file("batch.png")), test::ReadFileBytes(a));
}

}  // namespace
}  // namespace texcut
