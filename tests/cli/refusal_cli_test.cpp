// What a careless or hostile command line or job list must not do: replace a
// file the command reads or writes with another, read a device or a huge
// file as a corner file, take a folder for an output up to date, or call a
// run whose output was lost a success.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

namespace texcut {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::RunCli;
using test::TempDir;

std::string Q(const std::string& s) { return test::ShellQuote(s); }

// The temporary stream is closed at the end of the statement, so the file is complete before a
// command reads it. A file already there is replaced.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// dump() without an indent gives one line, which lets the same text serve as a corner file or as
// one line of a job list. It also escapes control characters, so a NUL in a path reaches the
// command as part of valid JSON. The corners fit the 32 x 32 photo that SetUp copies.
std::string Job(const std::string& picture, const std::string& output,
                const std::string& mapping = "projective") {
  return json{{"version", 2},
              {"mapping", mapping},
              {"picture", {{"path", picture}}},
              {"corners", {{1, 1}, {30, 1}, {30, 30}, {1, 30}}},
              {"size", mapping == "classic" ? "64" : "8"},
              {"output", {{"path", output}}}}
      .dump();
}

// Every file under `folder` with its bytes (links as their targets' names).
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(e.path(), folder).string();
    // Links are tested first because is_regular_file() follows them: link.png would otherwise be
    // recorded with the photo's bytes, and a link replaced by a copy of its target would go
    // unnoticed.
    if (e.is_symlink()) {
      files[name] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      const auto bytes = test::ReadFileBytes(e.path().string());
      files[name] = std::string(bytes.begin(), bytes.end());
    } else {
      files[name] = "(folder)";
    }
  }
  return files;
}

// A line that isn't JSON makes parse() throw, which fails the calling test.
std::vector<json> Lines(const std::string& text) {
  std::vector<json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

// The report's lines by the jobs' positions, and the summary.
std::map<int, json> ByPosition(const std::vector<json>& report) {
  std::map<int, json> jobs;
  for (const json& line : report) {
    // Lines without a position, such as the summary, are left out. A repeated position overwrites
    // the earlier line, so the size of the map counts distinct jobs.
    if (line.contains("position")) jobs[line["position"].get<int>()] = line;
  }
  return jobs;
}

// A command line refused as wrong, and what its message must say.
struct Refusal {
  std::string args;
  // Looked for anywhere in standard error, so a case may give just the telling part.
  std::string message;
};

// Gives each test a fresh folder holding a photo, a link to it, a subfolder and three corner
// files. The cases combine these into paths that clash, and the snapshot comparison shows that a
// refusal came before anything was written.
class Refusals : public ::testing::Test {
 protected:
  // Each is refused with exit status 2, and no file of the folder changes.
  void ExpectRefusedTouchingNothing(const std::vector<Refusal>& cases) const {
    const auto before = Contents(dir_.path().string());
    for (const Refusal& c : cases) {
      const auto o = RunCli(c.args);
      EXPECT_EQ(o.code, 2) << c.args << ": " << o.err;
      EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << ": " << o.err;
      // Comparing the whole map catches a file that was added, removed or changed, including one
      // the case doesn't name.
      EXPECT_EQ(Contents(dir_.path().string()), before) << c.args;
    }
  }

  void SetUp() override {
    fs::copy_file(test::TestImage("png/basn2c08.png"), at("photo.png"));  // 32 x 32
    // The subfolder must exist for paths such as sub/../photo.png to resolve.
    fs::create_directory(at("sub"));
    fs::create_symlink(at("photo.png"), at("link.png"));
    // Made by the command itself, so the corner files are in the form it writes. Later cases rely
    // on p.texcut.json naming photo.png as its picture and p.png as its output.
    ASSERT_EQ(RunCli("extract " + d("photo.png") + " " + d("p.png") +
                     " --mapping projective --size 8 --write-job " + d("p.texcut.json")).code, 0);
    ASSERT_EQ(RunCli("extract " + d("photo.png") + " " + d("c.bmp") + " --size 64 --write-job " +
                     d("c.texcut.json")).code, 0);
    // Written by hand, since extract refuses to cut a picture onto itself and so would not produce
    // this job.
    WriteText(at("self.texcut.json"), Job(at("photo.png"), at("photo.png")));
  }
  // at() gives the bare path, for JSON, messages and file calls; d() gives it quoted, for command
  // lines only. Mixing them up would put shell quotes into a path or leave a path open to word
  // splitting.
  std::string at(const std::string& name) const { return dir_.file(name); }
  std::string d(const std::string& name) const { return Q(at(name)); }

  TempDir dir_;
};

// sub/../photo.png and link.png differ from photo.png as text yet lead to the same file, so
// comparing path strings is not enough. In the sub/../o.png case neither name exists yet, so the
// clash has to be found without a file to look up.
TEST_F(Refusals, ExtractWritesNoFileItReadsOrWritesTwice) {
  const std::string photo = d("photo.png");
  const std::vector<Refusal> cases = {
      {"extract " + photo + " " + photo + " --mapping projective --size 8",
       "the output '" + at("photo.png") + "' is also the picture"},
      {"extract " + photo + " " + d("sub/../photo.png") + " --mapping projective --size 8",
       "is also the picture"},
      {"extract " + photo + " " + d("link.png") + " --mapping projective --size 8",
       "is also the picture"},
      {"extract " + photo + " " + d("o.png") + " --mapping projective --write-job " + photo,
       "the corner file to write '" + at("photo.png") + "' is also the picture"},
      {"extract " + photo + " " + d("o.png") + " --mapping projective --write-job " +
           d("sub/../o.png"),
       "the corner file to write '" + at("sub/../o.png") + "' is also the output '" + at("o.png")},
      {"extract " + photo + " " + d("o.bmp") + " --write-job " + d("o.bmp"),
       "is also the output"},
      {"extract --job " + d("p.texcut.json") + " " + photo, "is also the picture"},
      {"extract --job " + d("self.texcut.json"), "is also the picture"},
      // The classic cut writes BMP under any name.
      {"extract --job " + d("c.texcut.json") + " " + d("c.texcut.json"),
       "the output '" + at("c.texcut.json") + "' is also the corner file"},
      {"extract --job " + d("c.texcut.json") + " --write-job " + d("c.texcut.json"),
       "the corner file to write '" + at("c.texcut.json") + "' is also the corner file"},
      {"extract --job " + d("p.texcut.json") + " --write-job " + d("p.png"),
       "the corner file to write '" + at("p.png") + "' is also the output"},
  };
  ExpectRefusedTouchingNothing(cases);
}

TEST_F(Refusals, ABatchFailsEachJobWhoseOutputIsAFileItReads) {
  // A folder under an output's name, for the job at position 4.
  fs::create_directory(at("out.png"));
  const std::vector<std::string> lines = {
      Job(at("photo.png"), at("photo.png")),
      Job(at("photo.png"), at("q.png")),
      Job(at("q.png"), at("r.png")),
      Job(at("photo.png"), at("jobs.jsonl"), "classic"),
      Job(at("photo.png"), at("out.png")),
      Job(at("photo.png"), at("ok.png")),
      Job(at("photo.png"), at("o.png") + std::string(1, '\0') + ".bmp"),
      R"({"version": 2, "version": 2})",
      std::string(5 << 20, ' ') + Job(at("photo.png"), at("long.png")),
  };
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  WriteText(at("jobs.jsonl"), text);
  // The folder newer than picture and list, as a cut's output would be.
  const auto later = fs::last_write_time(at("jobs.jsonl")) + std::chrono::seconds(10);
  fs::last_write_time(at("out.png"), later);
  const std::pair<const char*, std::string> expected[] = {
      {"failed", "the output '" + at("photo.png") + "' is also its picture"},
      {"failed", "the output '" + at("q.png") + "' is also the picture of " + at("jobs.jsonl") + ":3"},
      {"failed", "can't open"},
      {"failed", "the output '" + at("jobs.jsonl") + "' is also the job list"},
      {"failed", "can't write '" + at("out.png") + "': it is a folder, not a regular file"},
      {"ok", ""},
      {"failed", "output.path: must not hold a NUL character"},
      {"failed", "version: given twice"},
      {"failed", "the line is larger than a corner file may be (4 MiB)"},
  };
  // Taken once the list and the folder are in place, so the batch's own effects are all that can
  // differ.
  const auto before = Contents(dir_.path().string());
  // The second run skips the cut made, and the folder still fails.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const auto o = RunCli("batch " + d("jobs.jsonl") + " --quiet");
    EXPECT_EQ(o.code, 1) << o.err;
    const auto jobs = ByPosition(Lines(o.out));
    ASSERT_EQ(jobs.size(), lines.size()) << o.out;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
      const json& r = jobs.at(i);
      // Only position 5 can succeed. It is cut in the first run and found up to date in the
      // second; the failures have to be reported again both times.
      EXPECT_EQ(r["status"], i == 5 && run == 1 ? "skipped" : expected[i].first) << r;
      // The empty text expected for the good job is found in any string, so for that job this only
      // requires that an error field is there and is a string.
      EXPECT_NE(r["error"].get<std::string>().find(expected[i].second), std::string::npos) << r;
    }
    auto after = Contents(dir_.path().string());
    // ok.png is the one file the batch may add; apart from it the folder must match the snapshot,
    // photo and job list included.
    after.erase("ok.png");
    EXPECT_EQ(after, before);
  }

  // A folder of corner files: one names another as its output, one is a
  // device, one far too large.
  fs::create_directory(at("jobs"));
  // The classic mapping matters here: it accepts any output name, where the projective one would
  // refuse .json for its extension before the clash with the other corner file could show.
  WriteText(at("jobs/a.texcut.json"), Job(at("photo.png"), at("jobs/b.texcut.json"), "classic"));
  WriteText(at("jobs/b.texcut.json"), Job(at("photo.png"), at("b.png")));
  fs::create_symlink("/dev/zero", at("jobs/zero.texcut.json"));
  fs::copy_file(at("jobs/b.texcut.json"), at("jobs/huge.texcut.json"));
  // Growing a copy of a good corner file leaves its size as the reason to refuse it. The shift is
  // done in uintmax_t because 3 << 30, or 3221225472, does not fit a 32-bit int.
  fs::resize_file(at("jobs/huge.texcut.json"), std::uintmax_t{3} << 30);
  const auto folder = RunCli("batch " + d("jobs") + " --quiet --force");
  EXPECT_EQ(folder.code, 1) << folder.err;
  const auto jobs = ByPosition(Lines(folder.out));
  // The files are taken in name order, so positions 0 to 3 are a, b, huge and zero.
  ASSERT_EQ(jobs.size(), 4u) << folder.out;
  EXPECT_EQ(jobs.at(0)["error"],
            "the output '" + at("jobs/b.texcut.json") + "' is also the corner file");
  // The job in b still works, so the refused job before it did not overwrite its corner file.
  EXPECT_EQ(jobs.at(1)["status"], "ok");
  EXPECT_NE(jobs.at(2)["error"].get<std::string>().find("larger than a corner file may be"),
            std::string::npos) << jobs.at(2);
  EXPECT_NE(jobs.at(3)["error"].get<std::string>().find("not a regular file"), std::string::npos)
      << jobs.at(3);
}

TEST_F(Refusals, TheReportIsNoFileTheBatchReadsOrWrites) {
  WriteText(at("jobs.jsonl"), Job(at("photo.png"), at("a.png")) + "\n");
  fs::create_directory(at("jobs"));
  WriteText(at("jobs/a.texcut.json"), Job(at("photo.png"), at("a.png")));
  // The four cases set the report against the job list, a picture, an output not yet made and a
  // corner file in a folder. A list read from standard input is called - in messages, so its first
  // line is -:1.
  const std::vector<Refusal> cases = {
      {"batch " + d("jobs.jsonl") + " --report " + d("jobs.jsonl"),
       "the report '" + at("jobs.jsonl") + "' is also the job list"},
      {"batch - --report " + d("photo.png") + " < " + d("jobs.jsonl"),
       "the report '" + at("photo.png") + "' is also the picture of -:1"},
      {"batch " + d("jobs.jsonl") + " --report " + d("sub/../a.png"),
       "is also the output of " + at("jobs.jsonl") + ":1"},
      {"batch " + d("jobs") + " --report " + d("jobs/a.texcut.json"),
       "the report '" + at("jobs/a.texcut.json") + "' is also the corner file"},
  };
  ExpectRefusedTouchingNothing(cases);
}

// On Linux a write to /dev/full fails with "No space left on device". Such an error may surface
// only when buffered output is flushed, so the command has to check its output before it settles
// on an exit status.
TEST_F(Refusals, OutputThatDidNotArriveIsAFailure) {
  WriteText(at("jobs.jsonl"), Job(at("photo.png"), at("a.png")) + "\n");
  struct Case {
    std::string args;
    const char* message;
  } cases[] = {
      {"measure " + d("photo.png"), "texcut-cli: can't write to standard output: No space left"},
      {"--help", "texcut-cli: can't write to standard output: No space left"},
      {"batch " + d("jobs.jsonl") + " --quiet --force",
       "texcut-cli: can't write the report to standard output: No space left"},
      {"batch --help", "texcut-cli: can't write to standard output: No space left"},
  };
  for (const Case& c : cases) {
    // The redirection is part of the arguments because RunCli hands them to a shell. Standard
    // error is left alone, so the message can still be read.
    const auto o = RunCli(c.args + " > /dev/full");
    EXPECT_EQ(o.code, 1) << c.args;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << ": " << o.err;
  }
  // The cut itself was made: only its report was lost.
  EXPECT_TRUE(fs::is_regular_file(at("a.png")));
}

TEST_F(Refusals, ACornerFileThatCannotBeOneIsRefusedWithoutReadingIt) {
  // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
  // here does, so the command must find out what kind of file it is first.
  ASSERT_EQ(mkfifo(at("fifo.texcut.json").c_str(), 0600), 0);
  fs::copy_file(at("p.texcut.json"), at("huge.texcut.json"));
  fs::resize_file(at("huge.texcut.json"), std::uintmax_t{3} << 30);
  struct Case {
    std::string job;
    // 2 where the path exists but can't be a corner file, 1 where there is no file at all.
    int code;
    const char* message;
  } cases[] = {
      {"/dev/zero", 2, "invalid corner file '/dev/zero': not a regular file"},
      {at("fifo.texcut.json"), 2, "not a regular file"},
      {at("sub"), 2, "not a regular file"},
      {at("huge.texcut.json"), 2, "larger than a corner file may be (4 MiB)"},
      {at("none.texcut.json"), 1, "No such file"},
  };
  for (const Case& c : cases) {
    // A hang (a FIFO waited on) shows as the timeout's exit status.
    const auto o = test::RunCommand("timeout 120 " + std::string(TEXCUT_CLI) + " extract --job " +
                                    Q(c.job) + " " + d("o.png") + " 2>&1");
    EXPECT_EQ(o.exit_code, c.code) << c.job << ": " << o.out;
    EXPECT_NE(o.out.find(c.message), std::string::npos) << c.job << ": " << o.out;
  }
  // The job is refused before any cutting starts, so the output named on the command line must not
  // appear.
  EXPECT_FALSE(fs::exists(at("o.png")));
}

// The signal XFSZ would end a process that writes past the limit. Ignoring it, a setting that
// survives exec, makes the write fail with "File too large" instead, so the command can report it.
// The first word after the sh script becomes $0, here the program, and the rest become its
// arguments.
TEST_F(Refusals, WriteFailuresSayWhyOnce) {
  // A file size limit makes every write past 1 KB fail, as a full disk would.
  const std::string limited = "sh -c " + Q("trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"") + " " +
                              TEXCUT_CLI + " ";
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {"extract " + d("photo.png") + " " + d("big.png") + " --mapping projective --size 512",
       "texcut-cli: can't write '" + at("big.png") + "': File too large\n"},
      {"extract " + d("photo.png") + " " + d("big.bmp") + " --mapping projective --size 512",
       "texcut-cli: can't write '" + at("big.bmp") + "': File too large\n"},
      {"extract " + d("photo.png") + " " + d("big.bmp") + " --size 512",
       "texcut-cli: can't write '" + at("big.bmp") + "': File too large\n"},
  };
  for (const Case& c : cases) {
    const auto r = test::RunCommand(limited + c.args + " 2>&1");
    EXPECT_EQ(r.exit_code, 1) << c.args;
    // The whole output is compared, not searched, so a second message or a missing reason fails
    // the test. The cases cover PNG and BMP from the projective cut and BMP from the classic one.
    EXPECT_EQ(r.out, c.message) << c.args;
  }
  // The classic cut into a folder says why too.
  const auto o = RunCli("extract " + d("photo.png") + " " + d("sub") + " --size 64");
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "texcut-cli: can't write '" + at("sub") + "': Is a directory\n");
}

}  // namespace
}  // namespace texcut
