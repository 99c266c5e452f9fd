#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace texcut::cli {

// While it lives, SIGINT and SIGTERM no longer end the process at once:
// they are blocked on the thread that makes it and on every thread made
// after it, and a thread of its own waits for them and calls `on_signal`
// with each. Make it before any other thread, so that none is left to take
// the signals the old way.
class SignalWatch {
 public:
  explicit SignalWatch(std::function<void(int)> on_signal);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  sigset_t watched_;
  sigset_t previous_;
  std::function<void(int)> on_signal_;
  std::atomic<bool> done_{false};
  std::thread waiter_;  // last: started once the members above exist
};

}  // namespace texcut::cli
