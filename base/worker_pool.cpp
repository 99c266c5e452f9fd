/*
 * Works out how many threads the process may use and holds oneTBB to that number. WorkerPool takes
 * the smallest of the request, the affinity's cores and the address-space room, and its
 * global_control keeps the cap while it lives. PoolThreads reads the cap back from oneTBB, so
 * callers need no reference to the pool.
 */
#include "base/worker_pool.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

#include <tbb/task_arena.h>

namespace texcut {

int AffinityCores() {
  // A mask of more than CPU_SETSIZE cores needs a larger set: grown until
  // the call takes it.
  for (std::size_t cpus = CPU_SETSIZE; cpus <= (std::size_t{1} << 20); cpus *= 2) {
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    std::vector<unsigned char> storage(bytes);
    auto* set = reinterpret_cast<cpu_set_t*>(storage.data());
    if (sched_getaffinity(0, bytes, set) == 0) return std::max(1, CPU_COUNT_S(bytes, set));
    // EINVAL is what a set too small for the kernel's mask gives; another error won't go away with
    // a larger one.
    if (errno != EINVAL) break;
  }
  return 1;
}

std::optional<int> ParseThreadCount(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the text: "8x" stops at the x and is refused, and a value too large for
  // int sets ec.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > kMaxThreads) return std::nullopt;
  return value;
}

std::string ThreadCountError(std::string_view name, std::string_view text) {
  return "invalid " + std::string(name) + " '" + std::string(text) +
         "': give a whole number of threads from 1 to " + std::to_string(kMaxThreads);
}

int AddressSpaceThreads() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxThreads;
  // A 1 GiB limit gives 8 threads; one below 128 MiB divides to 0 and is raised to 1.
  return static_cast<int>(std::clamp<rlim_t>(limit.rlim_cur / kAddressSpacePerThread, 1, kMaxThreads));
}

WorkerPool::WorkerPool(int threads)
    : size_(std::min(threads > 0 ? std::min(threads, AffinityCores()) : AffinityCores(),
                     AddressSpaceThreads())),
      limit_(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(size_)) {}

int PoolThreads() {
  const auto limit = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  return static_cast<int>(std::clamp<std::size_t>(
      limit, 1, static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()))));
}

}  // namespace texcut
