#include "app/fault_guard.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <utility>

namespace texcut {
namespace {

// The one piece of process-wide state: a signal handler has no other way to
// find the command of the guard that diverts. Set by Divert, cleared by Remove.
std::atomic<char* const*> diverted_argv{nullptr};
static_assert(std::atomic<char* const*>::is_always_lock_free,
              "the handler reads the pointer, so it must be lock-free");

// Room for the handler when the fault is a stack overflow.
std::size_t AltStackBytes() {
  const long minimum = sysconf(_SC_SIGSTKSZ);
  return static_cast<std::size_t>(std::max(minimum, 0L)) + 64 * 1024;
}

// Async-signal-safe calls only: the process state is not to be trusted here.
extern "C" void DivertFault(int) {
  // The faulting signal is blocked while its handler runs, and the mask
  // survives execv; the command must start with the fault signals deliverable.
  sigset_t fault_signals;
  sigemptyset(&fault_signals);
  for (const int signal_number : FaultGuard::kSignals) sigaddset(&fault_signals, signal_number);
  sigprocmask(SIG_UNBLOCK, &fault_signals, nullptr);

  char* const* argv = diverted_argv.load();
  if (argv != nullptr && argv[0] != nullptr) execv(argv[0], argv);

  static constexpr char kMessage[] = "texcut: processor fault; the error message could not be shown\n";
  const ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  (void)ignored;
  _exit(0);
}

}  // namespace

FaultGuard::FaultGuard(std::vector<std::string> command)
    : command_(std::move(command)), alt_stack_(AltStackBytes()) {
  argv_.reserve(command_.size() + 1);
  for (std::string& part : command_) argv_.push_back(part.data());
  argv_.push_back(nullptr);
}

FaultGuard::~FaultGuard() { Remove(); }

void FaultGuard::Divert() {
  if (diverting_) return;
  char* const* expected = nullptr;
  if (!diverted_argv.compare_exchange_strong(expected, argv_.data())) return;

  stack_t stack{};
  stack.ss_sp = alt_stack_.data();
  stack.ss_size = alt_stack_.size();
  // Without the alternate stack every fault but a stack overflow is still
  // diverted, which is better than none.
  stack_installed_ = sigaltstack(&stack, &previous_stack_) == 0;

  struct sigaction action {};
  action.sa_handler = DivertFault;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND: a second fault inside the handler ends the process the
  // default way instead of re-entering it.
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (sigaction(kSignals[i], &action, &previous_actions_[i]) != 0) {
      for (std::size_t j = 0; j < i; ++j) sigaction(kSignals[j], &previous_actions_[j], nullptr);
      if (stack_installed_) sigaltstack(&previous_stack_, nullptr);
      stack_installed_ = false;
      diverted_argv.store(nullptr);
      return;
    }
  }
  diverting_ = true;
}

void FaultGuard::Remove() {
  if (!diverting_) return;
  // Handlers first, so that nothing runs on the alternate stack once it is
  // given back.
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], &previous_actions_[i], nullptr);
  }
  if (stack_installed_) sigaltstack(&previous_stack_, nullptr);
  stack_installed_ = false;
  diverted_argv.store(nullptr);
  diverting_ = false;
}

std::vector<std::string> SelfCommand(const std::string& argument) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return {error ? std::string() : self.string(), argument};
}

}  // namespace texcut
