/*
 * Runs the command-line program as a child process and judges it from outside: by exit code,
 * printed messages, report lines and the files left on disk. The helpers build jobs as JSON text,
 * write them to a list and parse the report back into JSON values, one per line, with the summary
 * last. Every test works in a temporary folder of its own, so a listing of that folder shows what
 * a run left behind. Steps inside a test depend on their order, since later commands reuse the
 * pictures, job files and outputs of earlier ones. Where pixels matter, two ways of making the
 * same cut are compared byte for byte.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

namespace texcut {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::RunCli;
using test::ShellQuote;
using test::TempDir;

const std::string kPhoto = test::TestImage("jpeg/testorig.jpg");  // 227 x 149

std::string Q(const std::string& s) { return ShellQuote(s); }

// One projective job as a JSON Lines line.
std::string JobLine(const std::string& picture, const std::string& output,
                    const std::string& corners = "[[20,10],[200,15],[210,140],[10,130]]",
                    const std::string& size = "16") {
  // The corners arrive as JSON text and are parsed, so they end up as an array, while the size
  // stays a string. dump() without an indent puts the whole object on one line, which JSON Lines
  // needs.
  return json{{"version", 2}, {"mapping", "projective"}, {"picture", {{"path", picture}}},
              {"corners", json::parse(corners)}, {"size", size}, {"output", {{"path", output}}}}
      .dump();
}

// The stream is a temporary, so it is flushed and closed by the end of the statement and a command
// started next sees the whole text. An existing file is replaced.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Reads a report from a file. json::parse throws on a blank or half-written line, so a damaged
// report fails the test instead of being passed over.
std::vector<json> ReadReport(const std::string& path) {
  std::vector<json> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

// The same for a report taken from standard output, where the batches run without --report leave
// it.
std::vector<json> ParseReport(const std::string& text) {
  std::vector<json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

// Lists one level only, files and folders alike, by bare name. Comparing such sets shows up any
// leftover file, whatever it is called.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// Follows a job file round: extract writes it with --write-job, then --job makes the cut from it
// again, first unchanged and then with options overriding what it records.
TEST(CornerFileCli, WritesTheCutItMadeAndMakesItAgain) {
  TempDir dir;
  const std::string picture = dir.file("p.jpg");
  fs::copy_file(kPhoto, picture);
  const auto d = [&](const char* name) { return Q(dir.file(name)); };

  ASSERT_EQ(RunCli("extract " + Q(picture) + " " + d("a.png") +
                   " --mapping projective --corners 20.5,10,200,15,210,140,10,130 --size 48x"
                   " --aspect auto --color none --write-job " + d("a.texcut.json")).code, 0);
  // The recorded values are checked one by one before the file is used, so a wrong field shows up
  // here and not just as a differing picture later.
  const json job = json::parse(std::ifstream(dir.file("a.texcut.json")));
  // sha256sum prints the 64 hex digits of the digest and then the file name; the cut at 64 keeps
  // the digest alone.
  const std::string sum = test::RunCommand("sha256sum " + Q(picture)).out.substr(0, 64);
  EXPECT_EQ(job["picture"]["sha256"], sum);
  EXPECT_EQ(job["picture"]["width"], 227);
  // 20.5 has an exact binary form, so comparing for equality is sound even after the trip through
  // text.
  EXPECT_EQ(job["corners"][0][0], 20.5);
  // The default filter is named, which takes version 3 (a file naming none
  // is Lanczos-3's).
  EXPECT_EQ(job["version"], 3);
  EXPECT_EQ(job["filter"], "clamped");
  EXPECT_EQ(job["orientation"], "exif");
  EXPECT_EQ(job["colour"], "none");
  // The output named here differs from the recorded one, so a.png stays as the first run made it
  // and can be compared with b.png.
  ASSERT_EQ(RunCli("extract --job " + d("a.texcut.json") + " " + d("b.png")).code, 0);
  EXPECT_EQ(test::ReadFileBytes(dir.file("a.png")), test::ReadFileBytes(dir.file("b.png")));

  // The classic cut, and the same corners cut in perspective at another size.
  ASSERT_EQ(RunCli("extract " + Q(picture) + " " + d("c.bmp") +
                   " --size 128 --corners 10,10,120,5,118,120,3,110 --write-job " +
                   d("c.texcut.json")).code, 0);
  ASSERT_EQ(RunCli("extract --job " + d("c.texcut.json") + " " + d("d.bmp")).code, 0);
  EXPECT_EQ(test::ReadFileBytes(dir.file("c.bmp")), test::ReadFileBytes(dir.file("d.bmp")));
  // Both the mapping and the size on the command line take precedence over the classic 128 of the
  // job file; a width of 24 can come only from the 24x20 given here.
  ASSERT_EQ(RunCli("extract --job " + d("c.texcut.json") + " " + d("e.png") +
                   " --mapping projective --size 24x20").code, 0);
  EXPECT_EQ(test::DecodeWithImageMagick(dir.file("e.png")).width, 24);

  // A picture changed since: a warning, and with --strict a failure that writes nothing.
  { std::ofstream(picture, std::ios::app) << "x"; }
  // The byte added after the picture's data alters its hash but leaves it decodable, so the run
  // still succeeds and only the warning tells the difference. The inner block above closes the
  // stream first, which gets the byte to disk before this command reads the file.
  const auto warned = RunCli("extract --job " + d("a.texcut.json") + " " + d("f.png"));
  EXPECT_EQ(warned.code, 0);
  EXPECT_NE(warned.err.find("has changed since its corners were marked"), std::string::npos)
      << warned.err;
  const auto strict = RunCli("extract --job " + d("a.texcut.json") + " " + d("g.png") + " --strict");
  EXPECT_EQ(strict.code, 1);
  EXPECT_NE(strict.err.find("has changed"), std::string::npos) << strict.err;
  EXPECT_FALSE(fs::exists(dir.file("g.png")));

  // Without --write-job nothing but the picture is written.
  const auto before = Names(dir.path());
  ASSERT_EQ(RunCli("extract " + Q(picture) + " " + d("h.bmp")).code, 0);
  // Taking out the one expected name must give back the earlier listing; a job file written
  // unasked would remain in the set.
  auto after = Names(dir.path());
  after.erase("h.bmp");
  EXPECT_EQ(after, before);

  WriteText(dir.file("bad.texcut.json"), R"({"version": 2, "mapping": "projective"})");
  // A photo turned upright by its orientation tag (6: a quarter turn).
  const std::string turned = test::Fixture("modern/tagged.jpg");
  // The corners are given on the upright picture, reaching 23 across and 31 down. This job file is
  // also what the last case of the table below needs.
  ASSERT_EQ(RunCli("extract " + Q(turned) + " " + d("t.png") + " --mapping projective" +
                   " --corners 1,1,23,1,23,31,1,31 --size 8 --write-job " + d("t.texcut.json"))
                .code, 0);
  // With --orient none the axes are those of the stored picture, so the same area now reaches 31
  // across and 23 down. Overriding the orientation therefore goes together with new corners.
  ASSERT_EQ(RunCli("extract --job " + d("t.texcut.json") + " " + d("u.png") + " --orient none" +
                   " --corners 1,1,31,1,31,23,1,23").code, 0);
  // Options that clash and a job file with a missing field exit with 2, while a job file that
  // can't be found exits with 1. The message is matched in part, so the wording around it may
  // change.
  struct Case {
    std::string args;
    int code;
    const char* message;
  } cases[] = {
      {"extract " + Q(picture) + " " + d("x.png") + " --strict", 2, "--strict needs --job"},
      {"extract --job " + d("none.texcut.json"), 1, "No such file"},
      {"extract --job " + d("bad.texcut.json"), 2, "picture: missing"},
      {"extract --job " + d("a.texcut.json") + " --texture 64x64", 2, "classic mapping only"},
      {"extract --job " + d("c.texcut.json") + " --aspect auto", 2, "needs --mapping projective"},
      {"extract --job " + d("c.texcut.json") + " --orient exif", 2, "needs --mapping projective"},
      {"extract --job " + d("a.texcut.json") + " --mapping classic --size 100", 2, "invalid size"},
      {"extract --job " + d("a.texcut.json") + " x.png y.png", 2, "at most OUT"},
      {"extract --job " + d("t.texcut.json") + " x.bmp --mapping classic", 2,
       "lie on it turned upright by its orientation tag"},
  };
  for (const Case& c : cases) {
    const auto o = RunCli(c.args);
    EXPECT_EQ(o.code, c.code) << c.args;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << ": " << o.err;
  }
}

// Mixes good jobs with one failure of each kind in a single list, to show that a bad job neither
// stops the others nor leaves anything in the output folder.
TEST(Batch, ReportsEveryJobAndLeavesNoPartialFile) {
  TempDir dir;
  const std::string out = dir.file("out");
  fs::create_directory(out);
  WriteText(out + "/file.txt", "not a folder");
  const std::string classic =
      R"({"version": 2, "mapping": "classic", "picture": {"path": ")" + kPhoto +
      R"("}, "corners": [[0,0],[64,0],[64,64],[0,64]], "size": "64", "output": {"path": ")" +
      out + R"(/good2.bmp"}})";
  // The order matters: a job's index here is its position in the report and its row in the
  // expected table. Jobs 4 and 6 spell one output path in two ways, so the clash is found only if
  // paths are normalised, and both must fail.
  const std::vector<std::string> lines = {
      JobLine(kPhoto, out + "/good1.png"),
      JobLine(dir.file("missing.jpg"), out + "/missing.png"),
      JobLine(kPhoto, out + "/crossed.png", "[[0,0],[10,0],[0,10],[10,10]]"),
      JobLine(kPhoto, out + "/file.txt/unwritable.png"),
      JobLine(kPhoto, out + "/same.png"),
      classic,
      JobLine(kPhoto, out + "/../out/./same.png"),
      "{not json",
      // Recorded with another picture's hash: cut, with a warning.
      R"({"version": 2, "mapping": "projective", "picture": {"path": ")" + kPhoto +
          R"(", "sha256": ")" + std::string(64, '0') +
          R"("}, "corners": [[0,0],[64,0],[64,64],[0,64]], "size": "8", "output": {"path": ")" +
          out + R"(/changed.png"}})",
  };
  std::string text;
  for (const auto& l : lines) text += l + "\n\n";  // blank lines are no jobs
  WriteText(dir.file("jobs.jsonl"), text);

  const auto o = RunCli("batch " + Q(dir.file("jobs.jsonl")) + " --jobs 2 --report " +
                        Q(dir.file("report.jsonl")));
  EXPECT_EQ(o.code, 1) << o.err;
  const std::vector<json> report = ReadReport(dir.file("report.jsonl"));
  // One line per job, failed or not, plus the summary.
  ASSERT_EQ(report.size(), lines.size() + 1);
  std::map<int, json> by_position;
  // Two workers may finish in any order, so the lines are sorted by position before they are
  // compared. The size check after the loop catches a position reported twice, which would
  // overwrite its entry.
  for (std::size_t i = 0; i + 1 < report.size(); ++i) by_position[report[i]["position"]] = report[i];
  ASSERT_EQ(by_position.size(), lines.size());
  const std::pair<const char*, const char*> expected[] = {
      {"ok", ""},
      {"failed", "No such file"},
      {"failed", "crosses itself"},
      {"failed", "can't write"},
      {"failed", "also the output of"},
      {"ok", ""},
      {"failed", "also the output of"},
      {"failed", "not valid JSON"},
      {"ok", ""},
  };
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    const json& r = by_position[i];
    EXPECT_EQ(r["status"], expected[i].first) << r;
    EXPECT_NE(r["error"].get<std::string>().find(expected[i].second), std::string::npos) << r;
    // The name of a job counts lines of the file, blank ones included, whereas its position counts
    // jobs alone.
    EXPECT_EQ(r["job"], dir.file("jobs.jsonl") + ":" + std::to_string(2 * i + 1));
  }
  EXPECT_GT(by_position[0]["peak_memory_bytes"].get<double>(), 0);
  EXPECT_EQ(by_position[0]["warnings"].size(), 0u);
  ASSERT_EQ(by_position[8]["warnings"].size(), 1u);
  EXPECT_NE(by_position[8]["warnings"][0].get<std::string>().find("has changed"), std::string::npos);
  // The totals follow from the table: jobs 0, 5 and 8 succeed and the other six fail.
  const json& summary = report.back()["summary"];
  EXPECT_EQ(summary["jobs"], 9);
  EXPECT_EQ(summary["ok"], 3);
  EXPECT_EQ(summary["failed"], 6);
  EXPECT_EQ(summary["interrupted"], false);
  // The good outputs, and nothing else: no temporary or partial file.
  EXPECT_EQ(Names(out),
            (std::set<std::string>{"file.txt", "good1.png", "good2.bmp", "changed.png"}));
  EXPECT_EQ(test::DecodeWithImageMagick(out + "/good1.png").width, 16);
  // Standard error is no terminal here: a plain line per job.
  EXPECT_NE(o.err.find("9/9"), std::string::npos) << o.err;

  // With --strict the changed picture fails its cut, which writes nothing.
  fs::remove(out + "/changed.png");
  // The last line of the list is the job with the foreign hash, now run alone; its earlier output
  // was removed so that the final check can tell whether this run wrote one.
  WriteText(dir.file("changed.jsonl"), lines.back() + "\n");
  const auto strict = RunCli("batch " + Q(dir.file("changed.jsonl")) + " --strict --quiet");
  EXPECT_EQ(strict.code, 1);
  const std::vector<json> strict_report = ParseReport(strict.out);
  ASSERT_EQ(strict_report.size(), 2u);
  EXPECT_EQ(strict_report[0]["status"], "failed");
  EXPECT_NE(strict_report[0]["error"].get<std::string>().find("has changed"), std::string::npos);
  EXPECT_FALSE(fs::exists(out + "/changed.png"));
}

// Makes ten cuts singly with extract as the reference, then the same ten as a batch, and compares
// the files byte for byte.
TEST(Batch, CutsOfOnePictureComeOutAsExtractMakesThem) {
  // A batch decodes a picture once for the cuts of it in a row: a JPEG at
  // each scale they read it at (1/8 to 1, by their sizes), a PNG whole. The
  // textures must not change for it.
  TempDir dir;
  const std::string jpeg = dir.file("p.jpg"), png = dir.file("p.png");
  ASSERT_EQ(test::RunCommand("convert -size 960x720 plasma:fractal -seed 5 -quality 90 " +
                             Q(jpeg) + " && convert " + Q(jpeg) + " " + Q(png)).exit_code, 0);
  const std::string corners[] = {"40,30,920,60,900,700,20,680", "100,80,800,90,850,600,60,650"};
  const char* sizes[] = {"16", "64", "150", "400", "16"};
  std::string text;
  // Jobs 0 to 4 use the JPEG and 5 to 9 the PNG, each with all five sizes, while the corners
  // alternate. Job 7, for instance, is the PNG at 150 with the second set of corners.
  for (int i = 0; i < 10; ++i) {
    const std::string picture = i < 5 ? jpeg : png;
    json c = json::array();
    std::istringstream list(corners[i % 2]);
    std::vector<double> v;
    for (std::string x; std::getline(list, x, ',');) v.push_back(std::stod(x));
    // Pairs up the flat list extract takes into the points a job line needs: 40,30,920,60 becomes
    // [40,30],[920,60]. Both commands thus get their corners from one string.
    for (int k = 0; k < 8; k += 2) c.push_back({v[k], v[k + 1]});
    const std::string n = std::to_string(i);
    text += JobLine(picture, dir.file("b" + n + ".png"), c.dump(), sizes[i % 5]) + "\n";
    // The job lines name no filter, which is Lanczos-3.
    ASSERT_EQ(RunCli("extract " + Q(picture) + " " + Q(dir.file("e" + n + ".png")) +
                     " --mapping projective --filter lanczos3 --size " + sizes[i % 5] +
                     " --corners " + corners[i % 2]).code, 0);
  }
  WriteText(dir.file("jobs.jsonl"), text);
  // One worker, then two: a worker with nothing left takes jobs from the
  // other's picture, each job still run exactly once.
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    // The second round finds the outputs of the first in place; without --force it would skip them
    // and compare old files.
    ASSERT_EQ(RunCli("batch " + Q(dir.file("jobs.jsonl")) + " --force --quiet --jobs " + jobs +
                     " --report " + Q(dir.file("report.jsonl"))).code, 0);
    // A multiset keeps duplicates, so a job run by both workers shows up as a repeated position.
    // The summary line has no position and is left out.
    std::multiset<int> positions;
    for (const json& line : ReadReport(dir.file("report.jsonl"))) {
      if (line.contains("position")) positions.insert(line["position"].get<int>());
    }
    EXPECT_EQ(positions, (std::multiset<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (int i = 0; i < 10; ++i) {
      const std::string n = std::to_string(i);
      EXPECT_EQ(test::ReadFileBytes(dir.file("b" + n + ".png")),
                test::ReadFileBytes(dir.file("e" + n + ".png"))) << "cut " << i;
    }
  }
}

TEST(Batch, ShowsABarOnATerminalAndNothingWhenQuiet) {
  TempDir dir;
  // The second job fails because the folder none doesn't exist, which gives the bar a failure to
  // count and a message to show.
  WriteText(dir.file("jobs.jsonl"), JobLine(kPhoto, dir.file("a.png")) + "\n" +
                                        JobLine(kPhoto, dir.file("none/b.png")) + "\n");
  // script(1) gives the program a terminal and copies what it shows.
  const auto on_terminal = [&](const std::string& options) {
    // The command passes through two shells, the one running script and the one script starts, so
    // the paths are quoted inside and the whole command is quoted again. The typescript goes to
    // /dev/null, leaving the terminal output on standard output.
    return test::RunCommand("script -qec " +
                            Q(std::string(TEXCUT_CLI) + " batch " + Q(dir.file("jobs.jsonl")) +
                              " --force --jobs 1 --report " + Q(dir.file("r.jsonl")) + options) +
                            " /dev/null").out;
  };
  // The bar is 24 cells wide, so one job of two fills 12 of them. The leading \r redraws it in
  // place, and \x1b[K clears what a longer earlier line left behind.
  const std::string shown = on_terminal("");
  EXPECT_NE(shown.find("\r[" + std::string(12, '#') + std::string(12, '.') + "] 1/2, "),
            std::string::npos) << shown;
  EXPECT_NE(shown.find("\r[" + std::string(24, '#') + "] 2/2, "), std::string::npos) << shown;
  EXPECT_NE(shown.find(", 1 failed\x1b[K"), std::string::npos) << shown;
  // The failure on a line of its own above the bar.
  EXPECT_NE(shown.find("\r\x1b[Ktexcut-cli: " + dir.file("jobs.jsonl") + ":2: can't write"),
            std::string::npos) << shown;
  // The same list still has its failing job, so this also shows that --quiet holds back error
  // messages on the terminal.
  EXPECT_EQ(on_terminal(" --quiet"), "");
}

// Stops a batch with SIGINT partway, checks that the report and the files on disk agree, then runs
// the same list again to see that only the rest is cut.
TEST(Batch, AnInterruptedBatchResumesWhereItStopped) {
  TempDir dir;
  constexpr int kJobs = 40;
  std::string text;
  for (int i = 0; i < kJobs; ++i) {
    text += JobLine(kPhoto, dir.file("t" + std::to_string(i) + ".png"),
                    "[[20,10],[200,15],[210,140],[10,130]]", "900") + "\n";
  }
  WriteText(dir.file("jobs.jsonl"), text);
  // One worker at a time and a report that the shell loop below can poll: it waits for two lines
  // before it sends the signal, so at least two jobs have finished by then.
  const std::string run = std::string(TEXCUT_CLI) + " batch " + Q(dir.file("jobs.jsonl")) +
                          " --jobs 1 --quiet --report ";
  // Interrupted once two jobs are done.
  const auto first = test::RunCommand(
      run + Q(dir.file("r1.jsonl")) + " & pid=$!; "
      "until [ \"$(cat " + Q(dir.file("r1.jsonl")) + " 2>/dev/null | wc -l)\" -ge 2 ]; do "
      "sleep 0.01; done; kill -INT $pid; wait $pid; echo $?");
  // wait returns the exit status of the batch and echo prints it, so this is the program's own
  // status. A shell without job control starts background commands with SIGINT ignored, so the
  // batch must install a handler of its own for the signal to count.
  EXPECT_EQ(first.out, "1\n");
  const std::vector<json> r1 = ReadReport(dir.file("r1.jsonl"));
  // Two finished jobs and the summary, which an interrupted batch must still write.
  ASSERT_GE(r1.size(), 3u);
  const json& s1 = r1.back()["summary"];
  EXPECT_EQ(s1["interrupted"], true);
  // How many jobs finish before the signal lands varies from run to run, so the later checks are
  // relative to this count: with 3 done, 37 must be reported as not run.
  const int done = s1["ok"];
  EXPECT_GE(done, 2);
  ASSERT_LT(done, kJobs) << "the batch ended before it was interrupted";
  EXPECT_EQ(s1["not_run"], kJobs - done);
  // Whole outputs of the jobs that ran, and no other file.
  std::set<std::string> made = Names(dir.path());
  for (const char* f : {"jobs.jsonl", "r1.jsonl"}) made.erase(f);
  // An output cut short, or a temporary file left by the interrupted job, would make this count
  // too high.
  EXPECT_EQ(static_cast<int>(made.size()), done);
  for (const json& r : r1) {
    if (r.contains("status")) {
      EXPECT_EQ(test::DecodeWithImageMagick(r["output"]).width, 900) << r;
    }
  }

  // Without --force a job whose output exists is skipped, and that is how the batch resumes; the
  // first report isn't passed in.
  const auto second = RunCli("batch " + Q(dir.file("jobs.jsonl")) + " --quiet");
  EXPECT_EQ(second.code, 0) << second.err;
  const json s2 = ParseReport(second.out).back()["summary"];
  EXPECT_EQ(s2["skipped"], done);
  EXPECT_EQ(s2["ok"], kJobs - done);
  EXPECT_EQ(s2["interrupted"], false);
  // --force cuts everything again.
  const auto third = RunCli("batch " + Q(dir.file("jobs.jsonl")) + " --quiet --force");
  EXPECT_EQ(ParseReport(third.out).back()["summary"]["ok"], kJobs);
}

// Runs each of three shards over the same seven jobs, read once from standard input and once from
// a folder of job files, and gathers the positions to show that none is lost or repeated.
TEST(Batch, ShardsCoverEveryJobExactlyOnceWhateverTheList) {
  TempDir dir;
  constexpr int kJobs = 7;
  std::string text;
  fs::create_directory(dir.file("folder"));
  for (int i = 0; i < kJobs; ++i) {
    // The last two name one output: each shard finds it, whichever holds the other.
    const std::string output = dir.file("o" + std::to_string(std::min(i, 5)) + ".png");
    // The same line goes into the list and into a file of its own. The names 0 to 6 sort in job
    // order, which the check of status by position relies on for the folder.
    const std::string line = JobLine(kPhoto, output);
    text += line + "\n";
    WriteText(dir.file("folder/" + std::to_string(i) + ".texcut.json"), line);
  }
  WriteText(dir.file("jobs.jsonl"), text);
  for (const std::string& list : {"- < " + Q(dir.file("jobs.jsonl")), Q(dir.file("folder"))}) {
    std::multiset<int> positions;
    for (int k = 1; k <= 3; ++k) {
      // The memory limit of 1K is far below what a cut needs, so this also checks that a job too
      // big for the limit is still run and not held back for good.
      const auto o = RunCli("batch " + list + " --shard " + std::to_string(k) +
                            "/3 --quiet --force --jobs 2 --memory 1K");
      const std::vector<json> report = ParseReport(o.out);
      ASSERT_FALSE(report.empty()) << o.err;
      for (std::size_t i = 0; i + 1 < report.size(); ++i) {
        const int p = report[i]["position"];
        positions.insert(p);
        // Jobs are dealt out by position modulo 3: shard 1 has 0, 3 and 6, shard 2 has 1 and 4,
        // shard 3 has 2 and 5.
        EXPECT_EQ(p % 3, k - 1);
        EXPECT_EQ(report[i]["status"], p >= 5 ? "failed" : "ok") << report[i];
      }
      EXPECT_EQ(report.back()["summary"]["shard"], std::to_string(k) + "/3");
      // The clashing jobs 5 and 6 fall to shards 3 and 1, which therefore fail, while shard 2
      // holds good jobs only and exits with 0.
      EXPECT_EQ(o.code, k == 1 || k == 3 ? 1 : 0) << k;
    }
    EXPECT_EQ(positions, (std::multiset<int>{0, 1, 2, 3, 4, 5, 6})) << list;
  }

  // Shards count from 1, so both 0/3 and 4/3 are out of range. Bad arguments exit with 2, a job
  // list that can't be opened with 1.
  struct Case {
    std::string args;
    int code;
    const char* message;
  } cases[] = {
      {"batch", 2, "JOBS is required"},
      {"batch " + Q(dir.file("jobs.jsonl")) + " --shard 0/3", 2, "invalid shard"},
      {"batch " + Q(dir.file("jobs.jsonl")) + " --shard 4/3", 2, "invalid shard"},
      {"batch " + Q(dir.file("jobs.jsonl")) + " --jobs 0", 2, "--jobs"},
      {"batch " + Q(dir.file("jobs.jsonl")) + " --memory lots", 2, "invalid memory"},
      {"batch " + Q(dir.file("jobs.jsonl")) + " --bogus", 2, "--bogus"},
      {"batch " + Q(dir.file("none.jsonl")), 1, "can't open"},
  };
  for (const Case& c : cases) {
    const auto o = RunCli(c.args);
    EXPECT_EQ(o.code, c.code) << c.args;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << ": " << o.err;
  }
}

}  // namespace
}  // namespace texcut
