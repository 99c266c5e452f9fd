#include "cli/signal_watch.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace texcut::cli {

SignalWatch::SignalWatch(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {
  sigemptyset(&watched_);
  sigaddset(&watched_, SIGINT);
  sigaddset(&watched_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &watched_, &previous_);
  waiter_ = std::thread([this] {
    // Wakes now and then to see whether it is still wanted: nothing else
    // interrupts the wait without another signal.
    const timespec tick{0, 100 * 1000 * 1000};
    while (!done_) {
      const int signal = sigtimedwait(&watched_, nullptr, &tick);
      if (signal > 0) on_signal_(signal);
    }
  });
}

SignalWatch::~SignalWatch() {
  done_ = true;
  waiter_.join();
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace texcut::cli
