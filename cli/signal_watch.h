#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace texcut::cli {

// While it lives, SIGINT, SIGTERM and SIGPIPE no longer end the process at
// once: they are blocked on the thread that makes it and on every thread
// made after it, and a thread of its own waits for them. Each one sets the
// stop flag, which the work looks at to end early, and goes to the handler
// if one is set. Make it before any other thread, so that none is left to
// take the signals the old way. A write to a closed pipe then fails (EPIPE)
// instead of ending the process.
class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Set once any of the signals came.
  const std::atomic<bool>& stop() const { return stop_; }
  // The first signal that came, 0 while none has.
  int signal() const;

  // Passes each signal to `on_signal` (on the watch's thread) while it lives,
  // and the first one at once when it came before.
  class Handler {
   public:
    ~Handler();
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

   private:
    friend class SignalWatch;
    explicit Handler(SignalWatch& watch) : watch_(watch) {}
    SignalWatch& watch_;
  };
  [[nodiscard]] Handler Handle(std::function<void(int)> on_signal);

 private:
  void Take(int signal);

  sigset_t watched_;
  sigset_t previous_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;  // guards the two below
  int first_ = 0;
  std::function<void(int)> on_signal_;
  std::atomic<bool> done_{false};
  int signals_ = -1;  // a signalfd of the watched signals
  int wake_ = -1;     // an eventfd the destructor wakes the waiter by
  std::thread waiter_;  // last: started once the members above exist
};

}  // namespace texcut::cli
