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

}  // namespace
}  // namespace texcut
