#pragma once

#include <cstdint>
#include <thread>

namespace texcut {

// Splits [0, count) into two halves and runs `work(begin, end)` on both at
// once: one on a helper thread, one on the caller's. The machines this runs
// on have two cores; small jobs run on the caller alone, since starting a
// thread costs tens of microseconds.
template <typename Work>
void ParallelRange(std::int64_t count, std::int64_t min_parallel, Work&& work) {
  if (count <= 0) return;
  if (count < min_parallel || std::thread::hardware_concurrency() < 2) {
    work(std::int64_t{0}, count);
    return;
  }
  const std::int64_t half = count / 2;
  std::jthread helper([&work, half, count] { work(half, count); });
  work(std::int64_t{0}, half);
}

}  // namespace texcut
