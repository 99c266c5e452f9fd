#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace texcut {

namespace parallel_detail {

// One background thread for the whole process, started on first use and
// woken per job: starting a thread per call costs tens of microseconds, more
// than a small frame's whole draw. It is a function-local static (see
// Instance) so that it is joined at exit; every job is finished before the
// call that posted it returns, so none is running then.
class Helper {
 public:
  using Job = void (*)(void* context, std::int64_t begin, std::int64_t end);

  static Helper& Instance() {
    static Helper helper;
    return helper;
  }

  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  ~Helper() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  bool available() const { return thread_.joinable(); }

  // One caller at a time: a second caller (another thread, or a job that
  // itself splits its range) finds the helper taken and works alone.
  std::mutex& owner() { return owner_; }

  void Post(Job job, void* context, std::int64_t begin, std::int64_t end) {
    {
      std::lock_guard lock(mutex_);
      job_ = job;
      context_ = context;
      begin_ = begin;
      end_ = end;
      pending_ = true;
      done_ = false;
      error_ = nullptr;
    }
    wake_.notify_one();
  }

  // Waits for the posted job; what it threw, if anything.
  std::exception_ptr Wait() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return done_; });
    return std::exchange(error_, nullptr);
  }

 private:
  Helper() {
    if (std::thread::hardware_concurrency() < 2) return;
    try {
      thread_ = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
      // No thread to be had: every caller works alone.
    }
  }

  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return pending_ || stop_; });
      if (stop_) return;
      pending_ = false;
      const Job job = job_;
      void* const context = context_;
      const std::int64_t begin = begin_, end = end_;
      lock.unlock();
      std::exception_ptr error;
      try {
        job(context, begin, end);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      error_ = error;
      done_ = true;
      finished_.notify_one();
    }
  }

  std::mutex owner_;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  Job job_ = nullptr;
  void* context_ = nullptr;
  std::int64_t begin_ = 0, end_ = 0;
  bool pending_ = false, done_ = false, stop_ = false;
  std::exception_ptr error_;
  std::thread thread_;  // last: the members above exist before it starts
};

template <typename Work>
void Invoke(void* context, std::int64_t begin, std::int64_t end) {
  (*static_cast<std::remove_reference_t<Work>*>(context))(begin, end);
}

}  // namespace parallel_detail

// While one lives, every ParallelRange of the process works on its caller's
// thread alone, as it does when another caller holds the helper: for a
// program that already runs one job per core on threads of its own, where
// the helper would only add a thread to switch to. Made and dropped on the
// same thread.
class SerialRanges {
 public:
  SerialRanges() : hold_(parallel_detail::Helper::Instance().owner()) {}

 private:
  std::unique_lock<std::mutex> hold_;
};

// Splits [0, count) into two halves and runs `work(begin, end)` on both at
// once: one on the process's helper thread, one on the caller's. The machines
// this runs on have two cores; small jobs run on the caller alone. Returns
// once both halves are done; an exception from either half comes out here
// (the caller's first).
template <typename Work>
void ParallelRange(std::int64_t count, std::int64_t min_parallel, Work&& work) {
  if (count <= 0) return;
  if (count < min_parallel || count < 2) {
    work(std::int64_t{0}, count);
    return;
  }
  parallel_detail::Helper& helper = parallel_detail::Helper::Instance();
  std::unique_lock owner(helper.owner(), std::try_to_lock);
  if (!owner.owns_lock() || !helper.available()) {
    work(std::int64_t{0}, count);
    return;
  }
  const std::int64_t half = count / 2;
  helper.Post(&parallel_detail::Invoke<Work>, const_cast<void*>(static_cast<const void*>(std::addressof(work))), half, count);
  try {
    work(std::int64_t{0}, half);
  } catch (...) {
    // The helper still uses `work`: let it finish first.
    helper.Wait();
    throw;
  }
  if (std::exception_ptr error = helper.Wait()) std::rethrow_exception(error);
}

}  // namespace texcut
