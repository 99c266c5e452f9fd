#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "app/precise/editor_save.h"

namespace texcut {

// Runs the editor's saves on a thread of their own, one at a time, so that
// the window keeps answering while a big picture is read again and cut
// (whose loops still share the process's pool of workers).
// Destroying the worker waits for a save under way: a texture is never
// left half written.
class SaveWorker {
 public:
  // `done` is called on the worker's thread after the outcome is stored;
  // the window passes it on to its own thread and calls Take there.
  explicit SaveWorker(std::function<void()> done) : done_(std::move(done)) {}
  ~SaveWorker() = default;  // the jthread joins
  SaveWorker(const SaveWorker&) = delete;
  SaveWorker& operator=(const SaveWorker&) = delete;

  // False, and nothing started, while another save runs.
  bool Start(SaveTask task);
  bool busy() const;
  // The outcome of the finished save, once.
  std::optional<SaveOutcome> Take();

 private:
  std::function<void()> done_;
  mutable std::mutex mutex_;
  bool busy_ = false;
  std::optional<SaveOutcome> outcome_;
  std::jthread thread_;  // last: joined before the rest goes
};

}  // namespace texcut
