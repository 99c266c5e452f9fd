/*
 * Checks the --filter option of extract by comparing output files byte for byte rather than by
 * judging the pictures. The same cut of one photo is made directly, from the job file that
 * --write-job recorded, and as a line of a batch: runs with the same filter must agree, and runs
 * with different filters must not. The job file's version and filter entry are checked on the way,
 * since they decide which filter a later run uses. The last test makes one cut with several thread
 * counts and expects identical files.
 */
#include <gtest/gtest.h>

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
using test::RunCli;
using test::TempDir;

std::string Q(const std::string& s) { return test::ShellQuote(s); }

const std::string kPhoto = test::TestImage("jpeg/testorig.jpg");  // 227 x 149
// The corners are x,y pairs going clockwise from the upper left, all inside the 227 x 149 photo.
// The leading space lets the text be appended straight to a command.
const std::string kCut = " --mapping projective --corners 20.5,10,200,15,210,140,10,130";

TEST(FilterCli, EveryBadFilterValueIsAUsageErrorAndWritesNothing) {
  TempDir dir;
  const std::string out = dir.file("out.png");
  // A complete and valid projective command, so that the filter appended to it is the one thing
  // wrong.
  const std::string pj = Q(kPhoto) + " " + Q(out) + kCut;
  // The quoted '' reaches the program as an empty value, which is a different mistake from ending
  // the line at --filter with no value at all. "Mitchell" and "lanczos" show that names are
  // matched whole and by case. The last case has a valid filter but no projective mapping, so it
  // builds its own command without kCut.
  struct Case {
    std::string args;
    const char* message;
  } cases[] = {
      {pj + " --filter bogus", "invalid filter 'bogus': use clamped, lanczos3 or mitchell"},
      {pj + " --filter ''", "invalid filter '': use clamped, lanczos3 or mitchell"},
      {pj + " --filter Mitchell", "invalid filter 'Mitchell'"},
      {pj + " --filter lanczos", "invalid filter 'lanczos'"},
      {pj + " --filter", "--filter"},  // no value
      {Q(kPhoto) + " " + Q(dir.file("out.bmp")) + " --filter mitchell",
       "--filter needs --mapping projective"},
  };
  for (const Case& c : cases) {
    const auto r = RunCli("extract " + c.args);
    EXPECT_EQ(r.code, 2) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.args;
    // The last case writes to this name and the others to out.png, so both are looked for each
    // time.
    EXPECT_FALSE(fs::exists(dir.file("out.bmp"))) << c.args;
  }
  // The filter's value is valid here; measure refuses the option itself.
  const auto m = RunCli("measure " + Q(kPhoto) + " --filter mitchell");
  EXPECT_EQ(m.code, 2) << m.err;
}

TEST(FilterCli, TheCornerFileMakesTheSameBytesThroughJobAndBatch) {
  TempDir dir;
  const std::string picture = dir.file("p.jpg");
  fs::copy_file(kPhoto, picture);
  // For command lines only: the result carries shell quotes. Code that opens a file itself needs
  // the bare path from dir.file.
  const auto d = [&](const char* name) { return Q(dir.file(name)); };
  ASSERT_EQ(RunCli("extract " + Q(picture) + " " + d("m.png") + kCut +
                   " --size 96x64 --filter mitchell --write-job " + d("m.texcut.json")).code, 0);
  ASSERT_EQ(RunCli("extract " + Q(picture) + " " + d("l.png") + kCut +
                   " --size 96x64 --filter lanczos3").code, 0);
  const json job = json::parse(std::ifstream(dir.file("m.texcut.json")));
  EXPECT_EQ(job["version"], 3);
  EXPECT_EQ(job["filter"], "mitchell");
  const auto mitchell = test::ReadFileBytes(dir.file("m.png"));
  // The equalities below prove something only because of this: if the filter were ignored, they
  // would all hold anyway.
  EXPECT_NE(mitchell, test::ReadFileBytes(dir.file("l.png"))) << "the filter changed nothing";

  // Only the output is named here. The picture, corners, size and filter have to come out of the
  // job file.
  ASSERT_EQ(RunCli("extract --job " + d("m.texcut.json") + " " + d("again.png")).code, 0);
  EXPECT_EQ(test::ReadFileBytes(dir.file("again.png")), mitchell);
  // --filter replaces the file's own, as the other options do.
  ASSERT_EQ(RunCli("extract --job " + d("m.texcut.json") + " " + d("l2.png") +
                   " --filter lanczos3").code, 0);
  EXPECT_EQ(test::ReadFileBytes(dir.file("l2.png")), test::ReadFileBytes(dir.file("l.png")));
  // The valid filter in the file must not stand in for a bad one on the command line.
  const auto bad = RunCli("extract --job " + d("m.texcut.json") + " " + d("x.png") + " --filter x");
  EXPECT_EQ(bad.code, 2) << bad.err;
  EXPECT_FALSE(fs::exists(dir.file("x.png")));

  json line = job;
  line["output"] = {{"path", dir.file("b.png")}};
  // dump() without an indent writes no line breaks, so the job stays on one line. The temporary
  // stream is closed at the end of this statement, before batch opens the file.
  std::ofstream(dir.file("jobs.jsonl")) << line.dump() << "\n";
  ASSERT_EQ(RunCli("batch " + d("jobs.jsonl") + " --force --quiet --report /dev/null").code, 0);
  EXPECT_EQ(test::ReadFileBytes(dir.file("b.png")), mitchell);
}

TEST(FilterCli, TheDefaultIsClampedAndAFileNamingNoFilterIsCutWithLanczos3) {
  TempDir dir;
  const std::string picture = dir.file("p.jpg");
  fs::copy_file(kPhoto, picture);
  const auto d = [&](const char* name) { return Q(dir.file(name)); };
  const std::string cut = kCut + " --size 96x64";
  ASSERT_EQ(RunCli("extract " + Q(picture) + " " + d("d.png") + cut + " --write-job " +
                   d("d.texcut.json")).code, 0);
  ASSERT_EQ(RunCli("extract " + Q(picture) + " " + d("c.png") + cut + " --filter clamped").code, 0);
  ASSERT_EQ(RunCli("extract " + Q(picture) + " " + d("l.png") + cut + " --filter lanczos3" +
                   " --write-job " + d("l.texcut.json")).code, 0);
  const auto by_default = test::ReadFileBytes(dir.file("d.png"));
  const auto lanczos3 = test::ReadFileBytes(dir.file("l.png"));
  EXPECT_EQ(by_default, test::ReadFileBytes(dir.file("c.png")));
  // Needed for the rest of the test: with equal bytes, a job file cut with the wrong filter would
  // go unnoticed.
  EXPECT_NE(by_default, lanczos3);

  // The default's file names it; Lanczos-3's is the file written before
  // the default changed: version 2, no filter.
  const json named = json::parse(std::ifstream(dir.file("d.texcut.json")));
  EXPECT_EQ(named["version"], 3);
  EXPECT_EQ(named["filter"], "clamped");
  const json unnamed = json::parse(std::ifstream(dir.file("l.texcut.json")));
  EXPECT_EQ(unnamed["version"], 2);
  // On a const json, operator[] with a missing key is undefined, so absence has to be asked for
  // with contains().
  EXPECT_FALSE(unnamed.contains("filter"));

  // Each file makes its own cut again, through extract --job and batch.
  ASSERT_EQ(RunCli("extract --job " + d("d.texcut.json") + " " + d("d2.png")).code, 0);
  ASSERT_EQ(RunCli("extract --job " + d("l.texcut.json") + " " + d("l2.png")).code, 0);
  EXPECT_EQ(test::ReadFileBytes(dir.file("d2.png")), by_default);
  EXPECT_EQ(test::ReadFileBytes(dir.file("l2.png")), lanczos3);
  // These are copies, so giving them outputs leaves the parsed files as they were. Both jobs go
  // into one batch, the one naming clamped first, so a filter carried over into the job that names
  // none would show in l3.png.
  json lines[] = {named, unnamed};
  lines[0]["output"] = {{"path", dir.file("d3.png")}};
  lines[1]["output"] = {{"path", dir.file("l3.png")}};
  std::ofstream(dir.file("jobs.jsonl")) << lines[0].dump() << "\n" << lines[1].dump() << "\n";
  ASSERT_EQ(RunCli("batch " + d("jobs.jsonl") + " --force --quiet --report /dev/null").code, 0);
  EXPECT_EQ(test::ReadFileBytes(dir.file("d3.png")), by_default);
  EXPECT_EQ(test::ReadFileBytes(dir.file("l3.png")), lanczos3);
}

TEST(FilterCli, SameBytesWhateverTheNumberOfThreads) {
  // Large enough that the resampling is shared out among the workers.
  TempDir dir;
  // The fixed seed gives the same picture on each run. It stands before plasma:fractal because
  // ImageMagick applies a setting to what comes after it.
  ASSERT_EQ(test::RunCommand("cd " + Q(dir.path()) +
                             " && convert -size 960x720 -seed 5 plasma:fractal -quality 90 p.jpg")
                .exit_code,
            0);
  // The trailing space separates the thread option added in the loop. The empty entry there leaves
  // the number of threads to the program.
  const std::string base = "extract " + Q(dir.file("p.jpg")) + " " + Q(dir.file("out.png")) +
                           " --mapping projective --size 600x450 --filter mitchell"
                           " --corners 40.5,30,920,60.25,900,700,20,680 ";
  std::vector<std::uint8_t> first;
  for (const char* threads : {"--threads 1", "--threads 2", "--threads 5", ""}) {
    SCOPED_TRACE(threads);
    const auto r = RunCli(base + threads);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto bytes = test::ReadFileBytes(dir.file("out.png"));
    // Guards the comparison: an empty or tiny file could match without any real resampling behind
    // it, and an empty one would also leave `first` unset for the next round.
    ASSERT_GT(bytes.size(), 100000u);
    // The --threads 1 run comes first and becomes the reference for the others.
    if (first.empty()) {
      first = bytes;
    } else {
      EXPECT_TRUE(bytes == first) << "the bytes differ from one thread's";
    }
  }
}

}  // namespace
}  // namespace texcut
