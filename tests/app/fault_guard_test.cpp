#include "app/fault_guard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace texcut {
namespace {

using test::TempDir;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// ---- real processor faults -------------------------------------------------
// The undefined-behaviour sanitizer would report the first two itself (and
// abort) before the processor ever faulted.

enum class Fault { kNullWrite, kDivideByZero, kIllegalInstruction, kBusError, kStackOverflow };

__attribute__((no_sanitize("undefined"), noinline)) void WriteThroughNull() {
  volatile int* volatile pointer = nullptr;
  *pointer = 1;
}

__attribute__((no_sanitize("undefined"), noinline)) void DivideByZero() {
  // Both operands volatile: a constant dividend lets the compiler replace
  // the division by a comparison.
  volatile int dividend = 7;
  volatile int zero = 0;
  volatile int quotient = dividend / zero;
  (void)quotient;
}

// A shared mapping of a file that has since been truncated: touching the
// page beyond the file's end is a bus error.
__attribute__((noinline)) int ReadPastTruncatedMapping(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  const long page = sysconf(_SC_PAGESIZE);
  if (fd < 0 || ftruncate(fd, page) != 0) return -1;
  void* map = mmap(nullptr, static_cast<std::size_t>(page), PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED || ftruncate(fd, 0) != 0) return -1;
  return *static_cast<volatile char*>(map);
}

// Not a tail call (the frame is used after the call), and the limit comes
// from a volatile, so the compiler can neither loop nor prove it endless.
__attribute__((noinline)) int Recurse(std::size_t depth, std::size_t limit) {
  volatile char frame[512];
  frame[depth % sizeof frame] = static_cast<char>(depth);
  if (depth >= limit) return frame[0];
  return Recurse(depth + 1, limit) + frame[depth % sizeof frame];
}

int OverflowStack() {
  volatile std::size_t limit = std::numeric_limits<std::size_t>::max();
  return Recurse(0, limit);
}

void Cause(Fault fault, const std::string& scratch_file) {
  switch (fault) {
    case Fault::kNullWrite: WriteThroughNull(); break;
    case Fault::kDivideByZero: DivideByZero(); break;
    case Fault::kIllegalInstruction: __builtin_trap();
    case Fault::kBusError: ReadPastTruncatedMapping(scratch_file); break;
    case Fault::kStackOverflow: OverflowStack(); break;
  }
}

struct FaultCase {
  const char* name;
  Fault fault;
  int signal;  // what the fault raises on x86
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << c.name; }

const FaultCase kFaults[] = {
    {"NullWrite", Fault::kNullWrite, SIGSEGV},
    {"DivideByZero", Fault::kDivideByZero, SIGFPE},
    {"IllegalInstruction", Fault::kIllegalInstruction, SIGILL},
    {"BusError", Fault::kBusError, SIGBUS},
    {"StackOverflow", Fault::kStackOverflow, SIGSEGV},
};

// ---- running a body in a forked child ----------------------------------------

// Exit codes of the child that mean the body went wrong before the fault.
constexpr int kNotDiverting = 97;
constexpr int kNoFault = 98;

struct Outcome {
  bool exited = false;
  int code = -1;    // when exited
  int signal = 0;   // when killed by a signal
  std::string out;  // the child's standard output (and the command's)
  std::string err;

  bool operator==(const Outcome& other) const {
    return exited == other.exited && code == other.code && signal == other.signal;
  }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  if (o.exited) out << "exit " << o.code;
  else out << "signal " << o.signal;
  return out << ", out \"" << o.out << "\", err \"" << o.err << "\"";
}

std::string ReadText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = test::ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

// Runs `body` in a child whose standard output and error go to files; a body
// that returns ends the child with kNoFault.
Outcome RunInChild(const TempDir& dir, const std::function<void()>& body) {
  const std::string out_path = dir.file("out.txt");
  const std::string err_path = dir.file("err.txt");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);  // faults that kill must not dump core
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) _exit(96);
    body();
    _exit(kNoFault);
  }
  Outcome outcome;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    ADD_FAILURE() << "fork or wait failed";
    return outcome;
  }
  outcome.exited = WIFEXITED(status);
  if (outcome.exited) outcome.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.out = ReadText(out_path);
  outcome.err = ReadText(err_path);
  return outcome;
}

std::vector<std::string> ProbeCommand(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{TEXCUT_FAULT_PROBE};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// ---- the guard diverts every kind of fault -----------------------------------

class FaultGuardFaultTest : public testing::TestWithParam<FaultCase> {
 protected:
  TempDir dir_;
  std::string scratch_ = dir_.file("mapped");
};

TEST_P(FaultGuardFaultTest, DivertedFaultRunsTheCommandAndExitsZero) {
  const FaultCase c = GetParam();
  const Outcome outcome = RunInChild(dir_, [&] {
    FaultGuard guard(ProbeCommand({"error mode", c.name}));
    guard.Divert();
    if (!guard.diverting()) _exit(kNotDiverting);
    Cause(c.fault, scratch_);
  });
  EXPECT_TRUE(outcome.exited) << outcome;
  EXPECT_EQ(outcome.code, 0) << outcome;
  EXPECT_EQ(outcome.out, std::string("error mode\n") + c.name + "\n") << outcome;
}

// Without a diverting guard a fault ends the child as it would with no guard
// at all (killed by the signal, or by the sanitizer's own report), and the
// command never runs.
TEST_P(FaultGuardFaultTest, FaultIsNotDivertedBeforeDivertOrAfterRemove) {
  const FaultCase c = GetParam();
  const auto cause = [&] { Cause(c.fault, scratch_); };
  const Outcome unguarded = RunInChild(dir_, cause);
  const Outcome constructed = RunInChild(dir_, [&] {
    FaultGuard guard(ProbeCommand({"must not run"}));
    cause();
  });
  const Outcome removed = RunInChild(dir_, [&] {
    FaultGuard guard(ProbeCommand({"must not run"}));
    guard.Divert();
    if (!guard.diverting()) _exit(kNotDiverting);
    guard.Remove();
    cause();
  });

  EXPECT_FALSE(unguarded.exited && (unguarded.code == 0 || unguarded.code == kNoFault))
      << unguarded;
  if (!kSanitized) {
    EXPECT_EQ(unguarded.signal, c.signal) << unguarded;
  }
  for (const Outcome* o : {&unguarded, &constructed, &removed}) EXPECT_EQ(o->out, "") << *o;
  EXPECT_EQ(constructed, unguarded) << constructed;
  EXPECT_EQ(removed, unguarded) << removed;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultGuardFaultTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- what the guard leaves behind ----------------------------------------------

struct SignalState {
  std::vector<struct sigaction> actions;
  stack_t stack{};
};

SignalState CurrentSignalState() {
  SignalState state;
  for (const int s : FaultGuard::kSignals) {
    struct sigaction action {};
    sigaction(s, nullptr, &action);
    state.actions.push_back(action);
  }
  sigaltstack(nullptr, &state.stack);
  return state;
}

// The flags that change how a handler runs (the C library adds others).
constexpr int kHandlerFlags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER | SA_SIGINFO | SA_RESTART;

void ExpectSameState(const SignalState& expected, const SignalState& actual) {
  for (std::size_t i = 0; i < expected.actions.size(); ++i) {
    EXPECT_EQ(actual.actions[i].sa_handler, expected.actions[i].sa_handler) << "signal " << i;
    EXPECT_EQ(actual.actions[i].sa_flags & kHandlerFlags,
              expected.actions[i].sa_flags & kHandlerFlags)
        << "signal " << i;
  }
  EXPECT_EQ(actual.stack.ss_sp, expected.stack.ss_sp);
  EXPECT_EQ(actual.stack.ss_size, expected.stack.ss_size);
  EXPECT_EQ(actual.stack.ss_flags, expected.stack.ss_flags);
}

// Divert takes every signal over with a handler on an alternate stack; Remove
// (once or twice) and the destructor give back exactly what was there.
TEST(FaultGuardTest, RemoveAndDestructorRestoreHandlersAndStack) {
  const SignalState before = CurrentSignalState();
  {
    FaultGuard guard(ProbeCommand({}));
    EXPECT_FALSE(guard.diverting());
    guard.Divert();
    ASSERT_TRUE(guard.diverting());
    const SignalState during = CurrentSignalState();
    for (std::size_t i = 0; i < during.actions.size(); ++i) {
      EXPECT_NE(during.actions[i].sa_handler, before.actions[i].sa_handler) << "signal " << i;
      EXPECT_TRUE(during.actions[i].sa_flags & SA_ONSTACK) << "signal " << i;
    }
    EXPECT_EQ(during.stack.ss_flags & SS_DISABLE, 0);
    EXPECT_NE(during.stack.ss_sp, before.stack.ss_sp);

    guard.Remove();
    EXPECT_FALSE(guard.diverting());
    ExpectSameState(before, CurrentSignalState());
    guard.Remove();
    ExpectSameState(before, CurrentSignalState());
    guard.Divert();
    EXPECT_TRUE(guard.diverting());
  }
  ExpectSameState(before, CurrentSignalState());
}

extern "C" void ExitWith42(int) { _exit(42); }

// A handler the program had before the guard is the one that sees a fault
// after Remove.
TEST(FaultGuardTest, FaultAfterRemoveReachesThePreviousHandler) {
  TempDir dir;
  const Outcome outcome = RunInChild(dir, [] {
    struct sigaction own {};
    own.sa_handler = ExitWith42;
    sigemptyset(&own.sa_mask);
    sigaction(SIGFPE, &own, nullptr);
    {
      FaultGuard guard(ProbeCommand({"must not run"}));
      guard.Divert();
      if (!guard.diverting()) _exit(kNotDiverting);
    }
    DivideByZero();
  });
  EXPECT_TRUE(outcome.exited && outcome.code == 42) << outcome;
  EXPECT_EQ(outcome.out, "");
}

// One guard diverts at a time: a second one is refused while the first
// diverts, and may take over once the first is removed.
TEST(FaultGuardTest, SecondGuardIsRefusedWhileTheFirstDiverts) {
  TempDir dir;
  const Outcome first_wins = RunInChild(dir, [] {
    FaultGuard first(ProbeCommand({"first"}));
    FaultGuard second(ProbeCommand({"second"}));
    first.Divert();
    second.Divert();
    if (!first.diverting() || second.diverting()) _exit(kNotDiverting);
    WriteThroughNull();
  });
  EXPECT_TRUE(first_wins.exited && first_wins.code == 0) << first_wins;
  EXPECT_EQ(first_wins.out, "first\n");

  const Outcome taken_over = RunInChild(dir, [] {
    FaultGuard first(ProbeCommand({"first"}));
    FaultGuard second(ProbeCommand({"second"}));
    first.Divert();
    first.Remove();
    second.Divert();
    // The first guard's Remove must not undo the second one's diversion.
    first.Remove();
    if (!second.diverting()) _exit(kNotDiverting);
    WriteThroughNull();
  });
  EXPECT_TRUE(taken_over.exited && taken_over.code == 0) << taken_over;
  EXPECT_EQ(taken_over.out, "second\n");
}

// When the command cannot be started the process still ends with code 0,
// and says why on standard error.
TEST(FaultGuardTest, CommandThatCannotRunStillEndsWithZero) {
  TempDir dir;
  const std::vector<std::vector<std::string>> commands = {
      {dir.file("no-such-program"), "argument"},
      {},
  };
  for (const auto& command : commands) {
    const Outcome outcome = RunInChild(dir, [&] {
      FaultGuard guard(command);
      guard.Divert();
      if (!guard.diverting()) _exit(kNotDiverting);
      WriteThroughNull();
    });
    EXPECT_TRUE(outcome.exited && outcome.code == 0) << outcome;
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("fault"), std::string::npos) << outcome;
  }
}

// ---- running this program again -----------------------------------------------

TEST(FaultGuardTest, SelfCommandNamesThisExecutable) {
  const std::vector<std::string> command = SelfCommand("--mode");
  ASSERT_EQ(command.size(), 2u);
  EXPECT_TRUE(std::filesystem::path(command[0]).is_absolute()) << command[0];
  EXPECT_TRUE(std::filesystem::equivalent(command[0], "/proc/self/exe")) << command[0];
  EXPECT_EQ(command[1], "--mode");
}

// The way the program uses it: a fault re-runs this test program with an
// argument it understands, even after the working folder changed.
TEST(FaultGuardTest, FaultRerunsThisProgramThroughSelfCommand) {
  TempDir dir;
  const Outcome outcome = RunInChild(dir, [] {
    FaultGuard guard(SelfCommand("--gtest_list_tests"));
    guard.Divert();
    if (!guard.diverting() || chdir("/") != 0) _exit(kNotDiverting);
    WriteThroughNull();
  });
  EXPECT_TRUE(outcome.exited && outcome.code == 0) << outcome;
  EXPECT_NE(outcome.out.find("FaultRerunsThisProgramThroughSelfCommand"), std::string::npos)
      << outcome;
}

}  // namespace
}  // namespace texcut
