#pragma once

#include <cstdint>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "base/worker_pool.h"

namespace texcut {

// Runs `work(begin, end)` over pieces of [0, count) on the process's
// workers, the caller among them, and returns once all are done. `work`
// must give the same result for any split and order. Work of fewer than
// `min_parallel` items stays on the caller alone: waking workers costs more
// than a small frame's draw. An exception from `work` comes out here (the
// first; the rest of the range is then left undone).
template <typename Work>
void ParallelRange(std::int64_t count, std::int64_t min_parallel, Work&& work) {
  if (count <= 0) return;
  if (count < min_parallel || count < 2 || PoolThreads() < 2) {
    work(std::int64_t{0}, count);
    return;
  }
  // One even piece per thread, as the rows of a frame cost about the same:
  // pieces split further on demand cost an editor frame of 256 x 256 a
  // third more in wake-ups and hand-overs. Isolated: while the caller
  // waits for its pieces it takes no other task of the pool, such as
  // another cut of a batch, which might wait in turn for memory or rows
  // this one holds.
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, count),
                      [&](const tbb::blocked_range<std::int64_t>& piece) {
                        work(piece.begin(), piece.end());
                      }, tbb::static_partitioner());
  });
}

}  // namespace texcut
