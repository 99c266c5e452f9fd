#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace texcut {

// How many rows of a picture being decoded exist so far, so that another
// thread can work on rows as soon as they are written. Rows are written top
// to bottom; whatever the decoding thread wrote to rows below a published
// count is visible to a thread that has seen that count from WaitFor.
class RowProgress {
 public:
  RowProgress() = default;
  RowProgress(const RowProgress&) = delete;
  RowProgress& operator=(const RowProgress&) = delete;

  // Rows [0, rows_done) are written. The count never goes down. Meant to be
  // called every few rows: a call costs a lock and, when a thread waits, a
  // wake-up.
  void Publish(std::int32_t rows_done) {
    {
      std::lock_guard lock(mutex_);
      if (rows_done <= rows_done_) return;
      rows_done_ = rows_done;
      if (waiters_ == 0) return;
    }
    changed_.notify_all();
  }

  // The decode is over, whether every row came or not; no row follows.
  void Finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }

  // Blocks until at least `rows` rows are done or the decode is over, and
  // returns the rows done (fewer than `rows` only when it is over).
  std::int32_t WaitFor(std::int32_t rows) {
    std::unique_lock lock(mutex_);
    ++waiters_;
    changed_.wait(lock, [&] { return rows_done_ >= rows || finished_; });
    --waiters_;
    return rows_done_;
  }

  std::int32_t rows_done() const {
    std::lock_guard lock(mutex_);
    return rows_done_;
  }
  bool finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::int32_t rows_done_ = 0;
  int waiters_ = 0;
  bool finished_ = false;
};

}  // namespace texcut
