#include "cli/signal_watch.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace texcut::cli {

SignalWatch::SignalWatch() {
  sigemptyset(&watched_);
  sigaddset(&watched_, SIGINT);
  sigaddset(&watched_, SIGTERM);
  sigaddset(&watched_, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &watched_, &previous_);
  signals_ = signalfd(-1, &watched_, SFD_CLOEXEC);
  wake_ = eventfd(0, EFD_CLOEXEC);
  waiter_ = std::thread([this] {
    if (signals_ >= 0 && wake_ >= 0) {
      // Woken by a signal or by the destructor, at once: a command's end
      // waits for no tick.
      pollfd fds[2] = {{signals_, POLLIN, 0}, {wake_, POLLIN, 0}};
      while (!done_) {
        if (poll(fds, 2, -1) < 0) continue;
        signalfd_siginfo info;
        if ((fds[0].revents & POLLIN) != 0 && read(signals_, &info, sizeof info) == sizeof info) {
          Take(static_cast<int>(info.ssi_signo));
        }
      }
      return;
    }
    // No descriptors to be had: wakes now and then to see whether it is
    // still wanted, since nothing else interrupts the wait.
    const timespec tick{0, 100 * 1000 * 1000};
    while (!done_) {
      const int signal = sigtimedwait(&watched_, nullptr, &tick);
      if (signal > 0) Take(signal);
    }
  });
}

SignalWatch::~SignalWatch() {
  done_ = true;
  if (wake_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
  }
  waiter_.join();
  for (const int fd : {signals_, wake_}) {
    if (fd >= 0) close(fd);
  }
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
