#include "cli/signal_watch.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace texcut::cli {

SignalWatch::SignalWatch() {
  sigemptyset(&watched_);
  sigaddset(&watched_, SIGINT);
  sigaddset(&watched_, SIGTERM);
  sigaddset(&watched_, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &watched_, &previous_);
  waiter_ = std::thread([this] {
    // Wakes now and then to see whether it is still wanted: nothing else
    // interrupts the wait without another signal.
    const timespec tick{0, 100 * 1000 * 1000};
    while (!done_) {
      const int signal = sigtimedwait(&watched_, nullptr, &tick);
      if (signal > 0) Take(signal);
    }
  });
}

SignalWatch::~SignalWatch() {
  done_ = true;
  waiter_.join();
  // A write of this thread to a closed pipe left a SIGPIPE pending for it,
  // which the old mask would deliver; what is pending is dropped instead.
  const timespec now{0, 0};
  while (sigtimedwait(&watched_, nullptr, &now) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int SignalWatch::signal() const {
  std::lock_guard lock(mutex_);
  return first_;
}

void SignalWatch::Take(int signal) {
  std::lock_guard lock(mutex_);
  if (first_ == 0) first_ = signal;
  stop_ = true;
  if (on_signal_) on_signal_(signal);
}

SignalWatch::Handler SignalWatch::Handle(std::function<void(int)> on_signal) {
  std::lock_guard lock(mutex_);
  on_signal_ = std::move(on_signal);
  if (first_ != 0) on_signal_(first_);
  return Handler(*this);
}

SignalWatch::Handler::~Handler() {
  std::lock_guard lock(watch_.mutex_);
  watch_.on_signal_ = nullptr;
}

}  // namespace texcut::cli
