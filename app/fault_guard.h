#pragma once

#include <signal.h>

#include <array>
#include <string>
#include <vector>

namespace texcut {

// Turns a processor fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) into a fresh run
// of a given command in place of the faulting process. A process that has
// faulted can do nothing safely but exec, so the command is the whole error
// path: typically this program again, in a mode that only shows the error
// message and exits with code 0.
//
// Everything the signal handler needs (the argv array, an alternate signal
// stack so that a stack overflow is caught too) is prepared up front; the
// handler itself only unblocks the fault signals and calls execv. Should execv
// fail, it writes one line to standard error and ends the process with code 0.
//
// At most one guard diverts at a time: the handler finds its command through
// one process-wide pointer. Divert() on a second guard while another diverts
// does nothing (diverting() stays false). The alternate stack serves the
// thread that called Divert(); a fault on another thread is still diverted,
// but a stack overflow there is not.
class FaultGuard {
 public:
  // `command`: program path and arguments, the path first. An empty command
  // (or one that cannot be executed) still ends a fault with code 0, only
  // without running anything.
  explicit FaultGuard(std::vector<std::string> command);
  ~FaultGuard();  // Remove()

  // The handler keeps a pointer into this object while it diverts.
  FaultGuard(const FaultGuard&) = delete;
  FaultGuard& operator=(const FaultGuard&) = delete;

  // From now on the four fault signals run the command in place of this
  // process. Does nothing when this guard already diverts or another one does.
  void Divert();
  // The handlers and the alternate stack that were there before Divert() come
  // back. Safe to call twice, and without Divert().
  void Remove();
  bool diverting() const { return diverting_; }

  // The signals a guard takes over.
  static constexpr std::array<int, 4> kSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

 private:
  std::vector<std::string> command_;
  std::vector<char*> argv_;       // into command_, ends with nullptr
  std::vector<char> alt_stack_;   // the handler's stack
  std::array<struct sigaction, kSignals.size()> previous_actions_{};
  stack_t previous_stack_{};
  bool stack_installed_ = false;  // false when sigaltstack refused
  bool diverting_ = false;
};

// The command that runs this very executable again with one argument; the
// path is resolved now through /proc/self/exe, so a later change of the
// working folder does not matter. The path is empty when it cannot be read.
std::vector<std::string> SelfCommand(const std::string& argument);

}  // namespace texcut
