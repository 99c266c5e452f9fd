#pragma once

#include <atomic>

namespace texcut {

// A request to end work under way, set from another thread (a signal
// watcher, a batch told to stop) and read by long loops, which end at their
// next row or band. An empty request is never set.
class StopRequest {
 public:
  StopRequest() = default;
  explicit StopRequest(const std::atomic<bool>* flag) : flag_(flag) {}

  bool requested() const { return flag_ != nullptr && flag_->load(std::memory_order_relaxed); }

 private:
  const std::atomic<bool>* flag_ = nullptr;
};

}  // namespace texcut
