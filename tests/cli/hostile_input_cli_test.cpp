// Pictures that are no pictures, or claim far more than they hold, given to
// every command that reads one: each is refused with its reason, or cut
// with a warning, and none keeps a command waiting.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

namespace texcut {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ShellQuote;
using test::TempDir;

const std::string kPhoto = test::TestImage("jpeg/testorig.jpg");  // 227 x 149

std::string Q(const std::string& s) { return ShellQuote(s); }

// A run of texcut-cli that is ended after two minutes: a command that would
// wait for ever shows as exit status 124 instead of holding up the suite.
test::CliOutcome RunBounded(const std::string& args) {
  TempDir dir;
  const std::string err_file = dir.file("err");
  const auto r = test::RunCommand("timeout -k 10 120 " + std::string(TEXCUT_CLI) + " " + args +
                                  " 2>" + Q(err_file));
  const auto err = test::ReadFileBytes(err_file);
  return {r.exit_code, r.out, std::string(err.begin(), err.end())};
}

std::string JobText(const std::string& picture, const std::string& output,
                    const std::string& mapping = "projective", const std::string& sha256 = "") {
  json p = {{"path", picture}};
  if (!sha256.empty()) p["sha256"] = sha256;
  const bool classic = mapping == "classic";
  return json{{"version", 2},
              {"mapping", mapping},
              {"picture", p},
              {"corners", classic ? json::parse("[[0,0],[64,0],[64,64],[0,64]]")
                                  : json::parse("[[1,1],[30,1],[30,20],[1,20]]")},
              {"size", classic ? "64" : "16"},
              {"output", {{"path", output}}}}
      .dump();
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A FIFO nobody writes to, a device without end and a folder, as the picture
// of each command that reads one: refused at once (a FIFO used to block the
// open for good, and /dev/zero with a recorded SHA-256 was hashed for ever).
TEST(HostileInputCli, NoRegularFileIsReadAsAPicture) {
  TempDir dir;
  const std::string fifo = dir.file("p.jpg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.file("folder.png");
  fs::create_directory(folder);
  const std::string sum(64, 'a');
  struct Case {
    std::string picture;
    std::string how;  // the command, {P} the picture, {J} a job file naming it
    std::string sha256;
    const char* message;
  };
  const std::string out = Q(dir.file("o.png"));
  const std::vector<Case> cases = {
      {fifo, "extract {P} " + out + " --mapping projective", "", "not a regular file"},
      {fifo, "extract {P} " + Q(dir.file("o.bmp")), "", "can't load image"},
      {fifo, "measure {P}", "", "can't load image"},
      {fifo, "extract --job {J}", "", "not a regular file"},
      {fifo, "batch {J} --quiet", "", "not a regular file"},
      {"/dev/zero", "extract {P} " + out + " --mapping projective", "", "not a regular file"},
      {"/dev/zero", "extract --job {J}", sum, "not a regular file"},
      {"/dev/zero", "batch {J} --quiet", sum, "not a regular file"},
      {folder, "extract {P} " + out + " --mapping projective", "", "can't load image"},
      {folder, "batch {J} --quiet", sum, "not a regular file"},
  };
  for (const Case& c : cases) {
    std::string args = c.how;
    if (const auto at = args.find("{P}"); at != std::string::npos) args.replace(at, 3, Q(c.picture));
    if (const auto at = args.find("{J}"); at != std::string::npos) {
      const std::string job = dir.file("job.texcut.json");
      WriteText(job, JobText(c.picture, dir.file("o.png"), "projective", c.sha256) + "\n");
      args.replace(at, 3, Q(job));
    }
    SCOPED_TRACE(args);
    const auto o = RunBounded(args);
    EXPECT_EQ(o.code, 1) << o.err;
    EXPECT_NE((o.err + o.out).find(c.message), std::string::npos) << o.err << o.out;
    EXPECT_FALSE(fs::exists(dir.file("o.png")));
  }
}

// What a damaged or bomb file gives in the perspective mode, alone and as a
// batch's job: a failure with the decoder's (or the size check's) reason
// where nothing of the picture could be had, a texture and a warning where
// part of it could. Each used to give an all-black texture, exit status 0
// and "ok"; a bomb took up to 2.9 GB first.
TEST(HostileInputCli, DamagedAndBombPicturesFailOrWarn) {
  struct Case {
    const char* fixture;
    bool made;            // a texture comes out, with a warning
    const char* message;  // in the error or the warning
  };
  const Case cases[] = {
      {"damaged/webp-cut-in-its-header.webp", false, "the WebP data ends early"},
      {"damaged/webp-cut-in-its-rows.webp", true, "damaged (the WebP data ends early)"},
      {"damaged/webp-bitstream-error.webp", false, "WebP bitstream error"},
      {"damaged/jxl-cut.jxl", false, "JPEG XL data error"},
      {"damaged/jxl-flipped.jxl", false, "JPEG XL data error"},
      {"damaged/heic-bad-coded-data.heic", false, "libheif: Decoder plugin generated an error"},
      {"damaged/avif-bad-coded-data.avif", false, "libavif: Decoding of color planes failed"},
      {"bombs/webp-lossless-16383x16383.webp", false,
       "file (34 bytes) is far too small for the 16383x16383 picture"},
      {"bombs/png-16384x16384-header.png", false,
       "file (68 bytes) is far too small for the 16384x16384 picture"},
      {"bombs/jxl-16384x16384-header.jxl", false,
       "file (70 bytes) is far too small for the 16384x16384 picture"},
      {"bombs/jxl-1x268435456-header.jxl", false,
       "file (70 bytes) is far too small for the 1x268435456 picture"},
  };
  TempDir dir;
  std::string jobs;
  for (const Case& c : cases) {
    const std::string picture = test::Fixture(c.fixture);
    const std::string out = dir.file(fs::path(c.fixture).stem().string() + ".png");
    SCOPED_TRACE(c.fixture);
    const auto o = RunBounded("extract " + Q(picture) + " " + Q(out) +
                              " --mapping projective --corners 0,0,64,0,64,48,0,48 --size 32");
    EXPECT_EQ(o.code, c.made ? 0 : 1) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find(c.made ? "can't" : "warning"), std::string::npos) << o.err;
    EXPECT_EQ(fs::exists(out), c.made);
    fs::remove(out);
    jobs += JobText(picture, out) + "\n";
  }
  WriteText(dir.file("jobs.jsonl"), jobs);
  const auto b = RunBounded("batch " + Q(dir.file("jobs.jsonl")) + " --quiet --jobs 2");
  EXPECT_EQ(b.code, 1) << b.err;
  std::vector<json> report;
  for (std::size_t at = 0, end; (end = b.out.find('\n', at)) != std::string::npos; at = end + 1) {
    report.push_back(json::parse(b.out.substr(at, end - at)));
  }
  ASSERT_EQ(report.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i + 1 < report.size(); ++i) {
    const json& r = report[i];
    const Case& c = cases[r["position"].get<std::size_t>()];
    SCOPED_TRACE(c.fixture);
    EXPECT_EQ(r["status"], c.made ? "ok" : "failed") << r;
    const std::string said = c.made && !r["warnings"].empty() ? r["warnings"][0].get<std::string>()
                                                             : r["error"].get<std::string>();
    EXPECT_NE(said.find(c.message), std::string::npos) << r;
    EXPECT_EQ(r["warnings"].size(), c.made ? 1u : 0u) << r;
  }
}

// Lines of `err` that do not carry the program's name: a library speaking
// on its own.
std::string UnprefixedLines(const std::string& err) {
  std::string raw;
  for (std::size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = err.substr(at, end - at + 1);
    if (!line.starts_with("texcut-cli: ")) raw += line;
  }
  return raw;
}

// What libpng and libjpeg say of a damaged file: in the perspective mode,
// the cut's own warning (or its failure's reason), never a raw line of the
// library's (they used to print "libpng error: Read Error" and "Premature
// end of JPEG file" on standard error beside the program's messages); the
// classic cut keeps the library's own lines as they were.
TEST(HostileInputCli, LibraryMessagesBecomeTheCutsWarnings) {
  TempDir dir;
  const auto cut_short = [&](const std::string& from, const std::string& to) {
    auto bytes = test::ReadFileBytes(from);
    bytes.resize(bytes.size() / 2);
    test::WriteFileBytes(to, bytes);
  };
  const std::string png = dir.file("p.png");
  ASSERT_EQ(test::RunCommand("convert -size 64x48 plasma:fractal -seed 5 -strip PNG24:" + Q(png))
                .exit_code, 0);
  const std::string jpeg = dir.file("p.jpg");
  ASSERT_EQ(test::RunCommand("convert " + Q(png) + " -quality 90 " + Q(jpeg)).exit_code, 0);
  cut_short(png, dir.file("cut.png"));
  cut_short(jpeg, dir.file("cut.jpg"));
  // The same, tagged to be turned upright: loaded whole rather than in part.
  ASSERT_EQ(test::RunCommand("exiftool -q -Orientation#=6 -o " + Q(dir.file("turned.jpg")) + " " +
                             Q(jpeg)).exit_code, 0);
  cut_short(dir.file("turned.jpg"), dir.file("cut-turned.jpg"));
  // A text chunk whose CRC is wrong (a warning), and a header whose CRC is
  // (an error before any row): after the signature and the 25-byte IHDR.
  auto bytes = test::ReadFileBytes(png);
  const std::vector<std::uint8_t> text = {0, 0, 0, 3, 't', 'E', 'X', 't', 'a', 0, 'b', 0, 0, 0, 0};
  bytes.insert(bytes.begin() + 33, text.begin(), text.end());
  test::WriteFileBytes(dir.file("text-crc.png"), bytes);
  bytes = test::ReadFileBytes(png);
  bytes[29] ^= 1;
  test::WriteFileBytes(dir.file("header-crc.png"), bytes);
  // Whole, but the classic TIFF decoder's size line went to standard
  // output, into a batch's report.
  ASSERT_EQ(test::RunCommand("convert " + Q(png) + " " + Q(dir.file("p.tif"))).exit_code, 0);

  struct Case {
    const char* file;
    bool made;            // a texture comes out, with a warning
    const char* message;  // in the warning or the error
    const char* classic;  // the classic cut's standard error
  };
  const Case cases[] = {
      {"cut.jpg", true, "warning: libjpeg: Premature end of JPEG file",
       "Premature end of JPEG file\n"},
      {"cut-turned.jpg", true, "warning: libjpeg: Premature end of JPEG file",
       "Premature end of JPEG file\n"},
      {"cut.png", true, "warning: the picture is damaged (libpng: Read Error)",
       "libpng error: Read Error\n"},
      {"text-crc.png", true, "warning: libpng: tEXt: CRC error",
       "libpng warning: tEXt: CRC error\n"},
      {"header-crc.png", false, "': libpng: IHDR: CRC error",
       "libpng error: IHDR: CRC error\ntexcut-cli: can't load image '{P}'\n"},
      {"p.tif", true, "", ""},
  };
  std::string jobs;
  for (const Case& c : cases) {
    const std::string picture = dir.file(c.file);
    const std::string out = dir.file(std::string(c.file) + ".png");
    SCOPED_TRACE(c.file);
    const auto o = RunBounded("extract " + Q(picture) + " " + Q(out) +
                              " --mapping projective --corners 0,0,64,0,64,48,0,48 --size 32");
    EXPECT_EQ(o.code, c.made ? 0 : 1) << o.err;
    if (*c.message != '\0') {
      EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    } else {
      EXPECT_EQ(o.err, "");
    }
    EXPECT_EQ(UnprefixedLines(o.err), "");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(fs::exists(out), c.made);
    fs::remove(out);
    jobs += JobText(picture, out) + "\n";

    std::string classic = c.classic;
    if (const auto at = classic.find("{P}"); at != std::string::npos) {
      classic.replace(at, 3, picture);
    }
    EXPECT_EQ(RunBounded("extract " + Q(picture) + " " + Q(dir.file("classic.bmp"))).err, classic);
  }
  WriteText(dir.file("jobs.jsonl"), jobs);
  const auto b = RunBounded("batch " + Q(dir.file("jobs.jsonl")) + " --quiet --jobs 2");
  EXPECT_EQ(b.code, 1) << b.err;
  EXPECT_EQ(UnprefixedLines(b.err), "");
  std::size_t reports = 0;
  for (std::size_t at = 0, end; (end = b.out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = b.out.substr(at, end - at);
    const json r = json::parse(line, nullptr, false);
    ASSERT_FALSE(r.is_discarded()) << "not a report line: " << line;
    if (!r.contains("position")) continue;
    ++reports;
    const Case& c = cases[r["position"].get<std::size_t>()];
    SCOPED_TRACE(c.file);
    EXPECT_EQ(r["status"], c.made ? "ok" : "failed") << r;
    const bool warned = c.made && *c.message != '\0';
    ASSERT_EQ(r["warnings"].size(), warned ? 1u : 0u) << r;
    const std::string said =
        warned ? r["warnings"][0].get<std::string>() : r["error"].get<std::string>();
    EXPECT_NE(said.find(c.message), std::string::npos) << r;
  }
  EXPECT_EQ(reports, std::size(cases));
}

// Corners ten million pixels out, in the batch as on the command line: the
// cut ends (it used to take time with the quad's area: days, here).
TEST(HostileInputCli, CornersFarOutsideThePictureEnd) {
  TempDir dir;
  const auto o = RunBounded("extract " + Q(kPhoto) + " " + Q(dir.file("far.png")) +
                            " --mapping projective --size 128"
                            " --corners=-1e7,-1e7,1e7,-1e7,1e7,1e7,-1e7,1e7");
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(fs::exists(dir.file("far.png")));
}

}  // namespace
}  // namespace texcut
