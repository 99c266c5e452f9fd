// What texcut-cli leaves behind when it is stopped by a signal, killed
// outright, or given a target it must not replace: never a temporary file of
// its own for good, never a device or FIFO replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/special_files.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const std::string kPhoto = test::TestImage("jpeg/testorig.jpg");  // 227 x 149
// A cut whose output takes long enough to write that a test can catch the
// temporary file there: 4000 x 4000, 64 MB of pixels.
const std::vector<std::string> kBigCut = {"--mapping", "projective", "--size", "4000"};
// Hangs, not speed: far longer than any of these runs takes.
constexpr auto kPatience = std::chrono::seconds(120);

std::string JobLine(const std::string& output, int size) {
  return R"({"version":2,"mapping":"projective","picture":{"path":")" + kPhoto +
         R"("},"corners":[[20,10],[200,15],[210,140],[10,130]],"size":")" + std::to_string(size) +
         R"(","output":{"path":")" + output + R"("}})";
}

std::string WriteJobs(const TempDir& dir, const std::string& out, int count, int size) {
  std::ofstream jobs(dir.file("jobs.jsonl"));
  for (int i = 0; i < count; ++i) jobs << JobLine(out + "/t" + std::to_string(i) + ".png", size) << "\n";
  return dir.file("jobs.jsonl");
}

std::set<std::string> Temporaries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename();
    if (name.find(".tmp-") != std::string::npos) names.insert(name);
  }
  return names;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A command line for RunCli: each word that names one of `values` (alone,
// or before a slash) stands for it, and every word is quoted.
std::string Line(const std::vector<std::string>& words,
                 const std::map<std::string, std::string>& values) {
  std::string line;
  for (std::string word : words) {
    const auto slash = word.find('/');
    if (const auto it = values.find(word.substr(0, slash)); it != values.end()) {
      word = it->second + (slash == std::string::npos ? "" : word.substr(slash));
    }
    line += " " + test::ShellQuote(word);
  }
  return line;
}

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// A run of texcut-cli. One the test has not waited for is killed when the
// object goes, so that a failed check leaves no run behind (a stopped one
// would stay for good).
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  // Its wait status, once it ends.
  int Wait() {
    while (!reaped_ && waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return status_;
  }
  bool Ended() { return reaped_ || (reaped_ = waitpid(pid_, &status_, WNOHANG) == pid_); }

 private:
  pid_t pid_;
  int status_ = 0;
  bool reaped_ = false;
};

// Starts texcut-cli with `args`, standard error into `err_path` and standard
// output into `out_fd` (nowhere when -1).
pid_t Start(const std::vector<std::string>& args, const std::string& err_path, int out_fd = -1) {
  std::vector<std::string> all = {TEXCUT_CLI};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits until `folder` holds `count` temporary files, a write of the run
// being under way; false when the run ended first.
bool AwaitTemporaries(Child& run, const std::string& folder, std::size_t count = 1) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Temporaries(folder).size() >= count) return true;
    if (run.Ended()) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  return false;
}

// Every output there decodes whole, at `side` pixels a side; how many.
int WholeOutputs(const std::string& folder, int side) {
  int count = 0;
  for (const std::string& name : test::FilesIn(folder, ".png")) {
    EXPECT_EQ(test::DecodeWithImageMagick(folder + "/" + name).width, side) << name;
    ++count;
  }
  return count;
}

// SIGINT, SIGTERM or SIGPIPE while the output is being written: the run
// ends as a failure saying so, and the output is there whole or not at all,
// with no temporary file beside it.
TEST(CliSignals, ASignalEndsAnExtractWithoutLeavingItsTemporary) {
  const struct {
    int signal;
    const char* said;
  } signals[] = {{SIGINT, "interrupted"}, {SIGTERM, "terminated"}, {SIGPIPE, "interrupted"}};
  for (const auto& s : signals) {
    TempDir dir;
    fs::create_directory(dir.file("out"));
    const std::string output = dir.file("out/big.png");
    std::vector<std::string> args = {"extract", kPhoto, output};
    args.insert(args.end(), kBigCut.begin(), kBigCut.end());
    Child run(Start(args, dir.file("err")));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(AwaitTemporaries(run, dir.file("out"))) << "the run ended before it wrote";
    kill(run.pid(), s.signal);
    const int status = run.Wait();
    const std::string err = ReadText(dir.file("err"));
    EXPECT_EQ(Describe(status), "exit 1") << "signal " << s.signal << ": " << err;
    EXPECT_NE(err.find(std::string("texcut-cli: ") + s.said + ": no file is left half written"),
              std::string::npos)
        << err;
    EXPECT_EQ(Temporaries(dir.file("out")), std::set<std::string>{}) << "signal " << s.signal;
    EXPECT_LE(WholeOutputs(dir.file("out"), 4000), 1);
  }
}

// Ctrl+C pressed on the terminal a batch shows its bar on: the batch stops
// starting cuts, those under way finish, and the summary says it was
// interrupted.
TEST(CliSignals, CtrlCOnATerminalStopsABatchWithItsSummary) {
  TempDir dir;
  fs::create_directory(dir.file("out"));
  constexpr int kJobs = 30;
  const std::string jobs = WriteJobs(dir, dir.file("out"), kJobs, 1500);
  int terminal = -1;
  Child run(forkpty(&terminal, nullptr, nullptr, nullptr));
  ASSERT_GE(run.pid(), 0);
  if (run.pid() == 0) {
    execl(TEXCUT_CLI, TEXCUT_CLI, "batch", jobs.c_str(), "--jobs", "2", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string shown;
  // What the terminal shows; false once the program has closed it.
  const auto read_some = [&](int wait_ms) {
    pollfd p{terminal, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return true;
    char chunk[4096];
    const ssize_t n = read(terminal, chunk, sizeof chunk);
    if (n <= 0) return false;
    shown.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  bool open = true, writing = false;
  while (open && !writing && std::chrono::steady_clock::now() < deadline) {
    writing = !Temporaries(dir.file("out")).empty();
    open = read_some(1);
  }
  ASSERT_TRUE(writing) << shown;
  ASSERT_EQ(write(terminal, "\x03", 1), 1);  // the terminal's interrupt key
  while (open && std::chrono::steady_clock::now() < deadline) open = read_some(100);
  const int status = run.Wait();
  close(terminal);

  EXPECT_EQ(Describe(status), "exit 1") << shown;
  EXPECT_NE(shown.find("texcut-cli: interrupted: no more cuts start; those under way finish"),
            std::string::npos)
      << shown;
  // The report, on standard output here, ends with the summary.
  EXPECT_NE(shown.find(R"("interrupted":true)"), std::string::npos) << shown;
  EXPECT_EQ(Temporaries(dir.file("out")), std::set<std::string>{});
  EXPECT_LT(WholeOutputs(dir.file("out"), 1500), kJobs);
}

// `batch ... | head -1`: once the report's reader is gone the batch stops
// as if interrupted, rather than dying of SIGPIPE with a file half written.
TEST(CliSignals, ABatchWhoseReportReaderLeavesStopsCleanly) {
  TempDir dir;
  fs::create_directory(dir.file("out"));
  constexpr int kJobs = 20;
  const std::string jobs = WriteJobs(dir, dir.file("out"), kJobs, 900);
  int report[2];
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);  // the reader's end must not stay open in the run
  Child run(Start({"batch", jobs, "--jobs", "1"}, dir.file("err"), report[1]));
  close(report[1]);
  ASSERT_TRUE(run.started());
  std::string first;
  for (char c = 0; c != '\n' && read(report[0], &c, 1) == 1;) first += c;
  close(report[0]);
  const int status = run.Wait();
  const std::string err = ReadText(dir.file("err"));
  EXPECT_NE(first.find(R"("status":"ok")"), std::string::npos) << first;
  EXPECT_EQ(Describe(status), "exit 1") << err;
  EXPECT_NE(err.find("texcut-cli: can't write the report: no more cuts start"), std::string::npos)
      << err;
  EXPECT_EQ(Temporaries(dir.file("out")), std::set<std::string>{});
  EXPECT_LT(WholeOutputs(dir.file("out"), 900), kJobs);
}

// A run killed outright (SIGKILL, a crash) leaves its temporary file; the
// next command writing into that folder removes it, and leaves alone the
// one of a run still going (here, stopped) and files not of its making.
TEST(CliTemporaries, ALaterRunRemovesThoseOfRunsKilledOutright) {
  const struct {
    const char* name;
    std::vector<std::string> args;  // OUT stands for the folder
  } later[] = {
      {"projective extract", {"extract", kPhoto, "OUT/small.png", "--mapping", "projective", "--size", "16"}},
      {"classic extract", {"extract", kPhoto, "OUT/small.bmp", "--size", "64"}},
      {"corner file", {"extract", kPhoto, "DIR/small.png", "--mapping", "projective", "--size",
                       "16", "--write-job", "OUT/small.texcut.json"}},
      {"extract --job", {"extract", "--job", "JOB", "OUT/again.png"}},
      {"decode", {"decode", kPhoto, "OUT/decoded.bmp"}},
      {"batch", {"batch", "JOBS"}},
  };
  for (const auto& run : later) {
    TempDir dir;
    const std::string out = dir.file("out");
    fs::create_directory(out);
    // The run still going is started first: a run removes dead temporaries
    // as it starts.
    std::vector<std::string> big = {"extract", kPhoto, out + "/big.png"};
    big.insert(big.end(), kBigCut.begin(), kBigCut.end());
    Child paused(Start(big, dir.file("err1")));
    ASSERT_TRUE(AwaitTemporaries(paused, out)) << run.name;
    kill(paused.pid(), SIGSTOP);
    std::set<std::string> kept = Temporaries(out);
    ASSERT_EQ(kept.size(), 1u);

    big[2] = out + "/big2.png";
    Child killed(Start(big, dir.file("err2")));
    ASSERT_TRUE(AwaitTemporaries(killed, out, 2)) << run.name;
    kill(killed.pid(), SIGKILL);
    killed.Wait();
    ASSERT_EQ(Temporaries(out).size(), 2u) << "the killed run's temporary file is there";
    kept.insert("other.png.tmp-1-2");  // a name only looking like one
    std::ofstream(out + "/other.png.tmp-1-2") << "x";

    WriteJobs(dir, out, 1, 16);
    const auto job_run = test::RunCli(Line({"extract", kPhoto, "DIR/j.png", "--mapping",
                                            "projective", "--size", "16", "--write-job",
                                            "DIR/j.texcut.json"},
                                           {{"DIR", dir.path()}}));
    ASSERT_EQ(job_run.code, 0) << job_run.err;
    const std::string line = Line(run.args, {{"OUT", out},
                                             {"DIR", dir.path()},
                                             {"JOB", dir.file("j.texcut.json")},
                                             {"JOBS", dir.file("jobs.jsonl")}});
    const auto r = test::RunCli(line);
    EXPECT_EQ(r.code, 0) << run.name << ": " << r.err;
    EXPECT_EQ(Temporaries(out), kept) << run.name;

    kill(paused.pid(), SIGTERM);
    kill(paused.pid(), SIGCONT);
    EXPECT_EQ(Describe(paused.Wait()), "exit 1") << run.name;
    EXPECT_EQ(Temporaries(out), std::set<std::string>{"other.png.tmp-1-2"}) << run.name;
  }
}

// Only a regular file is replaced: a folder, FIFO, socket or device at the
// output's name fails the run, in every mode, and stays as it was.
TEST(CliTargets, WhatIsNotARegularFileIsRefusedInEveryMode) {
  const struct {
    const char* name;
    std::vector<std::string> args;  // T is the target
    bool says_why;                  // the classic command's message has no reason
  } modes[] = {
      {"classic", {"extract", "PHOTO", "T"}, false},
      {"projective", {"extract", "PHOTO", "T", "--mapping", "projective", "--size", "16"}, true},
      {"corner file",
       {"extract", "PHOTO", "DIR/o.png", "--mapping", "projective", "--size", "16", "--write-job",
        "T"},
       true},
      {"batch", {"batch", "JOBS", "--force", "--quiet"}, true},
  };
  for (const test::SpecialFile& kind : test::kSpecialFiles) {
    for (const auto& mode : modes) {
      TempDir dir;
      const std::string target = dir.file("t.bmp");
      if (!test::MakeSpecialFile(kind.type, target)) continue;  // no right to make devices
      std::ofstream(dir.file("jobs.jsonl")) << JobLine(target, 16) << "\n";
      const auto r = test::RunCli(Line(mode.args, {{"PHOTO", kPhoto},
                                                   {"JOBS", dir.file("jobs.jsonl")},
                                                   {"DIR", dir.path()},
                                                   {"T", target}}));
      EXPECT_EQ(r.code, 1) << mode.name << " over " << kind.name << ": " << r.err;
      const std::string reason = std::string("it is ") + kind.name + ", not a regular file";
      if (mode.says_why) {
        EXPECT_NE((r.out + r.err).find(reason), std::string::npos) << mode.name << ": " << r.out << r.err;
      }
      struct stat st {};
      ASSERT_EQ(lstat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & S_IFMT, kind.type) << mode.name << " over " << kind.name;
    }
  }
}

// Names of 235 to 255 bytes, which the file system takes, can be written
// though the temporary name beside them is longer.
TEST(CliTargets, NamesUpToTheLongestAreWritten) {
  for (const std::size_t length : {235u, 255u}) {
    const struct {
      const char* name;
      const char* extension;
      std::vector<std::string> args;  // T is the target
    } modes[] = {
        {"classic", ".bmp", {"extract", "PHOTO", "T", "--size", "64"}},
        {"projective", ".png", {"extract", "PHOTO", "T", "--mapping", "projective", "--size", "16"}},
        {"corner file", ".json",
         {"extract", "PHOTO", "DIR/o.png", "--mapping", "projective", "--size", "16",
          "--write-job", "T"}},
    };
    for (const auto& mode : modes) {
      TempDir dir;
      const std::string name =
          std::string(length - std::strlen(mode.extension), 'n') + mode.extension;
      const std::string target = dir.file(name);
      const auto r = test::RunCli(
          Line(mode.args, {{"PHOTO", kPhoto}, {"DIR", dir.path()}, {"T", target}}));
      EXPECT_EQ(r.code, 0) << mode.name << ", " << length << " bytes: " << r.err;
      EXPECT_TRUE(fs::is_regular_file(target)) << mode.name << ", " << length << " bytes";
      EXPECT_EQ(Temporaries(dir.path()), std::set<std::string>{});
    }
  }
}

}  // namespace
}  // namespace texcut
