#pragma once

#include <cstddef>
#include <mutex>

#include <fftw3.h>

namespace texcut {

// The one lock around FFTW's planner.
std::mutex& FftPlanningMutex();

// An FFTW plan (single precision), made and destroyed under one lock:
// planning is the part of FFTW that is not thread-safe, and a finishing
// step may run on a batch's worker beside another. Planned with
// FFTW_ESTIMATE, so the same sizes always get the same plan, and the same
// arithmetic, whatever the machine's load.
class FftPlan {
 public:
  // Null plans (fftwf_plan_* failing) leave valid() false.
  template <typename Make>
  explicit FftPlan(Make&& make) {
    std::lock_guard<std::mutex> lock(FftPlanningMutex());
    plan_ = make();
  }
  FftPlan(const FftPlan&) = delete;
  FftPlan& operator=(const FftPlan&) = delete;
  ~FftPlan() {
    if (plan_ == nullptr) return;
    std::lock_guard<std::mutex> lock(FftPlanningMutex());
    fftwf_destroy_plan(plan_);
  }

  bool valid() const { return plan_ != nullptr; }
  fftwf_plan get() const { return plan_; }

 private:
  fftwf_plan plan_ = nullptr;
};

// FFTW's aligned memory, freed at the end of scope.
template <typename T>
class FftBuffer {
 public:
  explicit FftBuffer(std::size_t count) : data_(static_cast<T*>(fftwf_malloc(sizeof(T) * count))) {}
  FftBuffer(const FftBuffer&) = delete;
  FftBuffer& operator=(const FftBuffer&) = delete;
  ~FftBuffer() { fftwf_free(data_); }
  T* get() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  T* data_;
};

}  // namespace texcut
