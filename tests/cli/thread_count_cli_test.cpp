/*
 * Runs the texcut command line through a shell with different thread counts, given by option or
 * environment variable, and compares the output files byte for byte. The fixture first makes the
 * source pictures with ImageMagick and exiftool. Then each test takes the output of its first,
 * one-thread run as the reference for the runs after it. The remaining tests check the exit code
 * and error text for thread counts that must be refused.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

namespace texcut {
namespace {

using nlohmann::json;
using test::RunCli;
using test::TempDir;

std::string Q(const std::string& s) { return test::ShellQuote(s); }

// How many threads a run is given: one, two, every core (neither the
// option nor the variable) and the variable in the option's stead.
const struct {
  const char* variable;  // TEXCUT_THREADS, when set
  // Goes into the command line unquoted, so that the shell splits "--threads 1" into two words and
  // an empty string adds none.
  const char* option;
} kThreadChoices[] = {{"", "--threads 1"}, {"", "--threads 2"}, {"", ""}, {"3", ""}};

// texcut-cli run on `args` with TEXCUT_THREADS set to `variable`, or unset
// when it is empty.
test::CliOutcome RunCliWith(const std::string& variable, const std::string& args) {
  TempDir dir;
  // `env -u` drops a value inherited from the shell that runs the tests; without it the rows meant
  // to have no variable would depend on the machine.
  const std::string env =
      variable.empty() ? "env -u TEXCUT_THREADS " : "env TEXCUT_THREADS=" + Q(variable) + " ";
  // Standard error goes to a file of its own so that callers can check it apart from standard
  // output, and the empty standard input keeps a command that reads it from waiting on a terminal.
  const auto r = test::RunCommand(env + Q(TEXCUT_CLI) + " " + args + " </dev/null 2>" +
                                  Q(dir.file("err")));
  const std::vector<std::uint8_t> err = test::ReadFileBytes(dir.file("err"));
  return {r.exit_code, r.out, std::string(err.begin(), err.end())};
}

// Pictures large enough that every split loop of a cut is shared out: the
// JPEG region's decode and resampling bands, the loader's conversion, the
// turn upright, the profile's conversion and the classic renderer's rows.
class SameBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string icc = Q(test::Fixture("modern/adobe-rgb.icc"));
    // The fixed seed makes the same picture each time, and the && chain turns a failure of any
    // tool into a non-zero exit code, which stops the test before its body. Orientation 6 marks a
    // quarter turn: the stored 960x720 pixels of t.jpg and t.png stand upright as 720x960.
    ASSERT_EQ(test::RunCommand("cd " + Q(dir_.path()) +
                               " && convert -size 960x720 -seed 5 plasma:fractal -quality 90 p.jpg"
                               " && convert p.jpg p.png && convert p.jpg -profile " + icc +
                               " u.jpg && convert p.png -profile " + icc + " u.png"
                               " && exiftool -q -Orientation#=6 -o t.jpg u.jpg"
                               " && exiftool -q -Orientation#=6 -o t.png u.png")
                  .exit_code,
              0);
  }
  std::string file(const std::string& name) const { return dir_.file(name); }

  TempDir dir_;
};

// Corners of the turned pictures are given in the upright frame: a y of 930 fits its height of 960
// but would lie outside the stored height of 720.
const struct {
  const char* name;
  const char* input;
  const char* output;
  const char* options;
} kCuts[] = {
    {"perspective JPEG", "p.jpg", "out.bmp",
     "--mapping projective --size 600x450 --corners 40.5,30,920,60.25,900,700,20,680"},
    {"perspective PNG", "p.png", "out.png",
     "--mapping projective --size 512 --corners 100,80,800,90,850,600,60,650"},
    {"turned JPEG, from a profile", "t.jpg", "out.tga",
     "--mapping projective --size 700 --aspect auto --corners 30,40,700,20,680,900,60,930"},
    {"turned PNG, from a profile", "t.png", "out.bmp",
     "--mapping projective --size 640x800 --corners 10,20,710,40,690,950,30,930"},
    {"classic", "p.jpg", "out.bmp", "--size 1024 --corners 100,50,1000,80,980,900,20,1010"},
};

TEST_F(SameBytes, WhateverTheNumberOfThreads) {
  for (const auto& cut : kCuts) {
    SCOPED_TRACE(cut.name);
    const std::string out = file(cut.output);
    // Declared inside the loop over cuts, so each cut gets its own reference, made by the first
    // row of kThreadChoices; that row must stay the one-thread run.
    std::vector<std::uint8_t> first;
    for (const auto& choice : kThreadChoices) {
      SCOPED_TRACE(std::string("TEXCUT_THREADS '") + choice.variable + "', '" + choice.option + "'");
      const auto r = RunCliWith(choice.variable, "extract " + Q(file(cut.input)) + " " + Q(out) + " " +
                                              cut.options + " " + choice.option);
      ASSERT_EQ(r.code, 0) << r.err;
      const std::vector<std::uint8_t> bytes = test::ReadFileBytes(out);
      // Rules out equal but nearly empty files, and guarantees that `first` is no longer empty
      // after the first run, which the test below relies on.
      ASSERT_GT(bytes.size(), 100000u);
      if (first.empty()) {
        first = bytes;
      } else {
        EXPECT_TRUE(bytes == first) << "the bytes differ from one thread's";
      }
    }
  }
}

TEST_F(SameBytes, InABatchWhateverTheNumberOfThreads) {
  const auto job = [&](const std::string& picture, const std::string& mapping,
                       const std::string& size, const std::string& output,
                       const char* corners = "[[40,30],[920,60],[900,700],[20,680]]") {
    // The doubled braces around "path" make an object; a single pair would give a two-element
    // array. dump() without an indent keeps the job on one line, as the list holds one job per
    // line.
    return json{{"version", 2},
                {"mapping", mapping},
                {"picture", {{"path", file(picture)}}},
                {"corners", json::parse(corners)},
                {"size", size},
                {"output", {{"path", file(output)}}}}
        .dump() + "\n";
  };
  std::string list = job("p.jpg", "projective", "640x480", "a.bmp") +
                     job("p.jpg", "projective", "300", "b.png") +
                     job("p.png", "projective", "500x400", "c.bmp") +
                     job("p.jpg", "classic", "512", "d.bmp", "[[40,30],[500,20],[480,500],[10,470]]");
  {
    // The stream is a temporary that closes at the end of this statement, so the list is fully
    // written before a run reads it.
    std::ofstream(file("jobs.jsonl")) << list;
  }
  const char* const outputs[] = {"a.bmp", "b.png", "c.bmp", "d.bmp"};
  // One reference serves all eight runs, four thread choices times two --jobs values, so the
  // outputs must not depend on how many cuts run side by side either.
  std::vector<std::vector<std::uint8_t>> first;
  for (const auto& choice : kThreadChoices) {
    for (const char* jobs : {"1", "3"}) {
      SCOPED_TRACE(std::string("TEXCUT_THREADS '") + choice.variable + "', '" + choice.option +
                   "', --jobs " + jobs);
      // Every run writes to the same four paths, so from the second on the outputs already exist,
      // hence --force.
      const auto r = RunCliWith(choice.variable, "batch " + Q(file("jobs.jsonl")) +
                                              " --force --quiet --report /dev/null --jobs " +
                                              jobs + " " + choice.option);
      ASSERT_EQ(r.code, 0) << r.err;
      std::vector<std::vector<std::uint8_t>> made;
      for (const char* o : outputs) {
        made.push_back(test::ReadFileBytes(file(o)));
        ASSERT_GT(made.back().size(), 50000u) << o;
      }
      if (first.empty()) {
        first = made;
      } else {
        for (std::size_t i = 0; i < made.size(); ++i) {
          EXPECT_TRUE(made[i] == first[i]) << outputs[i] << ": the bytes differ from one thread's";
        }
      }
    }
  }
}

// A thread count that is none is a wrong command line, named as given;
// commands that neither decode nor cut take no --threads.
TEST(ThreadCountCli, RefusesWhatIsNoThreadCount) {
  // The output folder does not exist, so the refused commands have nowhere to leave a picture.
  const std::string cut = Q(test::TestImage("jpeg/testorig.jpg")) + " /nonexistent/out.bmp";
  const struct {
    std::string variable;  // TEXCUT_THREADS, when set
    std::string args;
    std::string message;
  } kCases[] = {
      {"", "extract " + cut + " --threads 0",
       "invalid --threads '0': give a whole number of threads from 1 to 1024"},
      {"", "extract " + cut + " --mapping projective --threads=many",
       "invalid --threads 'many': give a whole number of threads from 1 to 1024"},
      {"", "decode " + cut + " --threads 1025",
       "invalid --threads '1025': give a whole number of threads from 1 to 1024"},
      {"", "extract " + cut + " --threads 2 --threads 3", "option '--threads' given more than once"},
      {"", "extract " + cut + " --threads", "option '--threads' needs a value"},
      {"", "batch - --threads -2",
       "invalid --threads '-2': give a whole number of threads from 1 to 1024"},
      {"0", "extract " + cut, "invalid TEXCUT_THREADS '0': give a whole number of threads from 1 to 1024"},
      {"two", "batch -", "invalid TEXCUT_THREADS 'two': give a whole number of threads from 1 to 1024"},
      {"", "info --threads 2", "info takes no arguments"},
      {"", "measure " + Q(test::TestImage("jpeg/testorig.jpg")) + " --threads 2",
       "measure takes --corners, --orient, --lens and --lines only"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args);
    const auto r = RunCliWith(c.variable, c.args);
    EXPECT_EQ(r.code, 2) << r.err;
    // Only the first line is compared, but exactly, so more text may follow it; without a newline,
    // find gives npos and substr takes the whole text.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "texcut-cli: " + c.message);
  }
}

#ifdef TEXCUT_GUI_PROGRAM
// Built only when TEXCUT_GUI_PROGRAM is defined. The whole of standard error must match here, so
// one extra line from the program or a library would fail the test.
TEST(ThreadCountCli, TheWindowProgramRefusesWhatIsNoThreadCount) {
  TempDir dir;
  const auto r = test::RunCommand("env TEXCUT_THREADS=0 " + Q(TEXCUT_GUI_PROGRAM) + " 2>" +
                                  Q(dir.file("err")));
  const std::vector<std::uint8_t> bytes = test::ReadFileBytes(dir.file("err"));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "texcut: invalid TEXCUT_THREADS '0': give a whole number of threads from 1 to 1024\n");
}
#endif

}  // namespace
}  // namespace texcut
