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
