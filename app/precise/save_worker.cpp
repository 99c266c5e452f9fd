/*
 * Hands each result from the worker's thread to the window's through outcome_, which stays there
 * until Take empties it and makes Start refuse a new save meanwhile.
 */
#include "app/precise/save_worker.h"

namespace texcut {

bool SaveWorker::Start(SaveTask task) {
  {
    std::lock_guard lock(mutex_);
    if (busy_ || outcome_) return false;
    busy_ = true;
  }
  // The previous save's thread has ended (its outcome was taken).
  if (thread_.joinable()) thread_.join();
  thread_ = std::jthread([this, task = std::move(task)] {
    SaveOutcome outcome = RunSaveTask(task);
    {
      std::lock_guard lock(mutex_);
      outcome_ = std::move(outcome);
      busy_ = false;
    }
    // Runs with mutex_ released, so done_ can call busy or Take without deadlocking.
    if (done_) done_();
  });
  return true;
}

bool SaveWorker::busy() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

std::optional<SaveOutcome> SaveWorker::Take() {
  std::lock_guard lock(mutex_);
  return std::exchange(outcome_, std::nullopt);
}

}  // namespace texcut
