#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tbb/global_control.h>

namespace texcut {

// The most threads a count may ask for; more cores than this are not to be
// had on any machine texcut runs on.
inline constexpr int kMaxThreads = 1024;

// The cores this process may run on: its CPU affinity, which `taskset`, a
// cpuset or a container's limits set. 1 at least.
int AffinityCores();

// The threads an address-space limit (RLIMIT_AS, `ulimit -v`) leaves room
// for, one per kAddressSpacePerThread of it: each takes a stack and a
// malloc arena of address space, and a worker oneTBB cannot start ends the
// process instead of leaving the work to the others. kMaxThreads without a
// limit.
inline constexpr std::uint64_t kAddressSpacePerThread = std::uint64_t{128} << 20;
int AddressSpaceThreads();

// A thread count as --threads or TEXCUT_THREADS gives it: a whole number
// from 1 to kMaxThreads; nothing otherwise.
std::optional<int> ParseThreadCount(std::string_view text);
// Why ParseThreadCount refused `text`, given as `name` ("--threads", ...).
std::string ThreadCountError(std::string_view name, std::string_view text);

// The process's one set of workers: every ParallelRange, and the cuts of a
// batch, share it. Made once by main and kept for the run; while it lives,
// no more than size() threads compute at once. Without one the pool has a
// worker per core of the affinity, as oneTBB's own default does.
class WorkerPool {
 public:
  // `threads`: 0 for one per core of the affinity; more than the cores
  // means all of them. Fewer under an address-space limit, see
  // AddressSpaceThreads.
  explicit WorkerPool(int threads = 0);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int size() const { return size_; }

 private:
  int size_;
  tbb::global_control limit_;
};

// How many threads work split now may run on: the live pool's size, or the
// cores when none was made.
int PoolThreads();

}  // namespace texcut
