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
  // called every few rows: a call costs a lock, and a wake-up only when a
  // waiter's rows have come.
  void Publish(std::int32_t rows_done) {
    {
      std::lock_guard lock(mutex_);
      if (rows_done <= rows_done_) return;
      rows_done_ = rows_done;
      // Waking every waiter at each publication, with a dozen workers
      // waiting for bands further down, made them fight the decoder for the
      // lock and the cores: the cut on 15 threads was slower than on 4.
      if (rows_done_ < least_wanted_) return;
      least_wanted_ = kNobody;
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
    while (rows_done_ < rows && !finished_) {
      // Whoever is woken and still short says again what it waits for.
      if (rows < least_wanted_) least_wanted_ = rows;
      changed_.wait(lock);
    }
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
  static constexpr std::int32_t kNobody = INT32_MAX;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::int32_t rows_done_ = 0;
  // The fewest rows any waiter waits for: no wake-up before they are there.
  std::int32_t least_wanted_ = kNobody;
  bool finished_ = false;
};

}  // namespace texcut
