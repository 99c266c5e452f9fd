/*
 * Runs the texcut-cli program with whole command lines and checks its exit status, standard output
 * and standard error. Status 2 marks a command line that is wrong in itself, 1 marks work that
 * failed on a right one, and 0 marks success. The later tests also read back the BMP files the
 * program wrote: decode is held against the loader linked into this test, with ImageMagick as the
 * independent reader, and extract against the size its options ask for. The tests share no state,
 * so their order does not matter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imaging/image_store.h"
#include "imaging/standard_decoders.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

namespace fs = std::filesystem;
using test::ShellQuote;
using test::TempDir;

using Outcome = test::CliOutcome;
Outcome Cli(const std::string& args) { return test::RunCli(args); }

TEST(Cli, HelpAndVersion) {
  for (const char* flag : {"--help", "-h"}) {
    const Outcome o = Cli(flag);
    EXPECT_EQ(o.code, 0);
    // rfind with a start position of 0 can match at index 0 alone, so this is a starts-with check:
    // a line printed ahead of the usage text fails it.
    EXPECT_EQ(o.out.rfind("Usage: texcut-cli", 0), 0u) << o.out;
    EXPECT_NE(o.out.find("decode IN OUT.bmp"), std::string::npos);
    EXPECT_EQ(o.err, "");
  }
  const Outcome v = Cli("--version");
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.out.rfind("texcut-cli ", 0), 0u);
}

TEST(Cli, WrongCommandLinesExitWithUsageError) {
  struct Case {
    const char* args;
    const char* message;
  };
  // The upper bound for a corner follows --size and is inclusive. Without --size the limit is 256,
  // so 257 is refused; with --size 64 the limit is 64, so 65 is refused while the 64s beside it
  // are fine. Values are tried both as "--size 64" and as "--size=64", since the two spellings
  // must be checked alike and count as the same option when repeated.
  for (const Case c : {Case{"", "no command given"}, Case{"--bogus", "unknown option '--bogus'"},
                       Case{"frobnicate", "unknown command 'frobnicate'"},
                       Case{"decode only-one", "decode needs IN and OUT.bmp"},
                       Case{"decode a b c", "decode needs IN and OUT.bmp"},
                       Case{"decode a b --size 64", "decode takes no options"},
                       Case{"info extra", "info takes no arguments"},
                       Case{"extract a", "extract needs IN and OUT.bmp"},
                       Case{"extract a b --size", "option '--size' needs a value"},
                       Case{"extract a b --size 100", "invalid size '100'"},
                       Case{"extract a b --size=8192", "invalid size '8192'"},
                       Case{"extract a b --size 64x", "invalid size '64x'"},
                       Case{"extract a b --corners 1,2,3,4,5,6,7", "invalid corners"},
                       Case{"extract a b --corners 1,2,3,4,5,6,7,8,9", "invalid corners"},
                       Case{"extract a b --corners 0,0,257,0,256,256,0,256", "each 0 to 256"},
                       Case{"extract a b --size 64 --corners 0,0,65,0,64,64,0,64", "each 0 to 64"},
                       Case{"extract a b --corners=-1,0,0,0,0,0,0,0", "invalid corners"},
                       Case{"extract a b --corners 1,2,3,4,5,6,7,", "invalid corners"},
                       Case{"extract a b --texture 0x16", "invalid texture size '0x16'"},
                       Case{"extract a b --texture 4097x16", "invalid texture size"},
                       Case{"extract a b --texture 16", "invalid texture size"},
                       // Which of two values was meant is not to be guessed.
                       Case{"extract a b --size 64 --size=128", "option '--size' given more than once"},
                       Case{"extract a b --mapping projective --mapping classic",
                            "option '--mapping' given more than once"}}) {
    const Outcome o = Cli(c.args);
    EXPECT_EQ(o.code, 2) << c.args;
    // The message is looked for as a substring, so a table entry may hold just the part that
    // matters.
    EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << ": " << o.err;
    EXPECT_NE(o.err.find("--help"), std::string::npos) << c.args;
    EXPECT_EQ(o.out, "") << c.args;
  }
}

TEST(Cli, FailuresSayWhatWentWrong) {
  TempDir dir;
  test::WriteFileBytes(dir.file("notes.txt"), {'h', 'e', 'l', 'l', 'o', '\n'});
  // A picture that loads is needed for the last case below: the run has to get past reading to
  // fail at writing.
  const std::string good = test::TestImage("png/basn2c08.png");
  struct Case {
    std::string args;
    const char* message;
  };
  // Both commands that read a picture and write a file fail alike.
  for (const char* command : {"decode ", "extract "}) {
    // The std::string on the right makes this compare text; two char pointers would compare
    // addresses. The options go to extract alone because decode refuses options with status 2,
    // which would hide the write error this case is after.
    const std::string light = command == std::string("extract ") ? " --size 64 --texture 64x64" : "";
    for (const Case& c :
         {Case{ShellQuote(dir.file("missing.png")) + " x.bmp", "No such file"},
          Case{ShellQuote(dir.file("notes.txt")) + " x.bmp", "can't load image"},
          Case{ShellQuote(good) + " " + ShellQuote(dir.file("no/dir/x.bmp")) + light,
               "can't write"}}) {
      const Outcome o = Cli(command + c.args);
      EXPECT_EQ(o.code, 1) << command << c.args;
      EXPECT_NE(o.err.find(c.message), std::string::npos) << command << c.args << ": " << o.err;
      // One line, and nothing written.
      EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
  }
  EXPECT_FALSE(fs::exists(dir.file("x.bmp")));
}

// Every valid file of the public suites decodes, and the BMP it writes holds
// the loader's own pixels, as another decoder reads them back.
std::vector<std::string> SuiteFiles() {
  std::vector<std::string> files;
  for (const char* folder : {"png", "bmp/g", "jpeg"}) {
    for (const auto& e : fs::directory_iterator(test::TestImage(folder))) {
      const std::string ext = e.path().extension().string();
      // The extension is compared as spelled, lower case, and subfolders are not entered, so a
      // file named otherwise is left out without notice. The count check in the test below guards
      // against losing many that way.
      if (!e.is_regular_file() || (ext != ".png" && ext != ".bmp" && ext != ".jpg")) continue;
      // 12 bits per sample is beyond the 8-bit decoding library.
      if (e.path().filename() == "monkey12.jpg") continue;
      files.push_back(e.path().string());
    }
  }
  for (const char* fixture : {"tga/rle32_bottom.tga", "tga/u16_top.tga", "tiff/rgb_lzw.tif", "tiff/bottom_up.tif",
                              "jpeg/cmyk.jpg", "ico/multi.ico", "ico/mono.cur"}) {
    files.push_back(test::Fixture(fixture));
  }
  // directory_iterator gives no fixed order; sorting makes each run go through the files in the
  // same sequence.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Cli, DecodesEverySuiteFile) {
  const auto files = SuiteFiles();
  // Without this floor a nearly empty suite folder would let the loop below pass having checked
  // next to nothing.
  ASSERT_GT(files.size(), 190u);
  TempDir dir;
  // The registry is declared before the store built on it, so it is destroyed after it. The
  // decoders must be registered before the first LoadPicture call, not before the store is made.
  DecoderRegistry registry;
  ImageStore store(registry);
  RegisterStandardDecoders(registry);
  for (const std::string& in : files) {
    SCOPED_TRACE(in);
    const std::string out = dir.file("out.bmp");
    const Outcome o = Cli("decode " + ShellQuote(in) + " " + ShellQuote(out));
    ASSERT_EQ(o.code, 0) << o.err;
    SourceHandle h = store.LoadPicture(1, in.c_str());
    ASSERT_NE(h, nullptr);
    // The comparison is in RGB, so transparent parts are laid over black first. The decode command
    // has to treat them the same way for the pixels to match.
    auto flat = FlattenOverBlack(*h);
    const std::string diff =
        test::FirstDifference(test::ToRgb(*flat), test::DecodeWithImageMagick(out));
    EXPECT_EQ(diff, "");
    // The name is used again for the next file; a BMP left behind could be taken for that file's
    // output.
    fs::remove(out);
  }
}

// The whole pipeline from every format the tool reads to a texture file.
TEST(Cli, ExtractsFromEveryFormat) {
  TempDir dir;
  for (const std::string& in :
       {test::TestImage("bmp/g/rgb24.bmp"), test::Fixture("ico/multi.ico"),
        test::Fixture("tga/rle24_bottom.tga"), test::Fixture("tiff/rgb_lzw.tif"),
        test::TestImage("png/basn6a08.png"), test::TestImage("jpeg/testorig.jpg")}) {
    SCOPED_TRACE(in);
    const std::string out = dir.file("tex.bmp");
    const Outcome o = Cli("extract " + ShellQuote(in) + " " + ShellQuote(out) +
                          " --size 64 --texture 256x256 --corners 0,0,64,0,64,64,0,64");
    ASSERT_EQ(o.code, 0) << o.err;
    const auto bytes = test::ReadFileBytes(out);
    // A BMP has 54 bytes of headers before its pixels, 14 for the file and 40 for the picture. A
    // row of 64 pixels takes 192 bytes, a multiple of four, so there is no row padding to add: 54
    // + 12288 = 12342 bytes. Another width could need padding in this sum.
    ASSERT_EQ(bytes.size(), 54u + 64u * 64u * 3u);
    // Offsets 18 and 22 hold the width and height in the BMP header. A height read as plain 64 is
    // positive, which in a BMP means that the rows are stored bottom-up.
    EXPECT_EQ(test::Le32(bytes, 18), 64u);
    EXPECT_EQ(test::Le32(bytes, 22), 64u);
    // Not an empty picture (the icon is half transparent, so half of it is black).
    const test::RgbImage img = test::DecodeWithImageMagick(out);
    ASSERT_EQ(img.width, 64);
    int lit = 0;
    // This counts channel values, not pixels: there are 64 * 64 * 3 = 12288 of them, and 2048 have
    // to be non-zero.
    for (std::size_t i = 0; i < img.rgb.size(); ++i) lit += img.rgb[i] != 0;
    EXPECT_GE(lit, 64 * 64 / 2);
    fs::remove(out);
  }
}

TEST(Cli, InfoShowsTheLargestTexture) {
  const Outcome o = Cli("info");
  EXPECT_EQ(o.code, 0) << o.err;
  // The whole output is compared, line end included. The limit agrees with the refusal of
  // --texture 4097x16 above.
  EXPECT_EQ(o.out, "max texture size: 4096x4096\n");
}

}  // namespace
}  // namespace texcut
