#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/parallel.h"
#include "base/worker_pool.h"

namespace texcut {
namespace {

TEST(ThreadCount, TakesWholeNumbersFromOneToTheBound) {
  const struct {
    const char* text;
    std::optional<int> threads;
  } kCases[] = {
      {"1", 1},          {"2", 2},
      {"15", 15},        {"1024", 1024},
      {"0", std::nullopt},   {"-1", std::nullopt},   {"1025", std::nullopt},
      {"", std::nullopt},    {"x", std::nullopt},    {"2x", std::nullopt},
      {" 2", std::nullopt},  {"2 ", std::nullopt},   {"2.5", std::nullopt},
      {"+3", std::nullopt},  {"99999999999", std::nullopt},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ParseThreadCount(c.text), c.threads) << "'" << c.text << "'";
  }
  EXPECT_EQ(ThreadCountError("--threads", "0"),
            "invalid --threads '0': give a whole number of threads from 1 to 1024");
}

// Runs `check` on a thread of its own held to the first `cores` cores of
// this thread's mask: the affinity is a thread's own, and a new thread
// starts with its maker's.
template <typename Check>
void OnCores(int cores, Check check) {
  cpu_set_t mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  cpu_set_t some;
  CPU_ZERO(&some);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
    if (CPU_ISSET(cpu, &mine)) {
      CPU_SET(cpu, &some);
      ++taken;
    }
  }
  ASSERT_EQ(taken, cores);
  std::thread([&] {
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    check();
  }).join();
}

TEST(WorkerPool, CountsTheCoresOfTheAffinity) {
  OnCores(1, [] { EXPECT_EQ(AffinityCores(), 1); });
  if (AffinityCores() >= 2) OnCores(2, [] { EXPECT_EQ(AffinityCores(), 2); });
}

TEST(WorkerPool, HasTheThreadsAskedForUpToTheCores) {
  const int cores = AffinityCores();
  for (const int asked : {1, 2, 3, kMaxThreads}) {
    const WorkerPool pool(asked);
    EXPECT_EQ(pool.size(), std::min(asked, cores)) << asked;
    EXPECT_EQ(PoolThreads(), pool.size()) << asked;
  }
  const WorkerPool every;
  EXPECT_EQ(every.size(), cores);
  EXPECT_EQ(PoolThreads(), cores);
}

#if !defined(__SANITIZE_ADDRESS__)
// Under an address-space limit the pool has a thread per 128 MiB of it, at
// least one, and never more than the cores; measured in a child, which the
// limit then binds alone.
TEST(WorkerPool, LeavesRoomForEachThreadUnderAnAddressSpaceLimit) {
  const int cores = AffinityCores();
  const struct {
    rlim_t limit;
    int threads;
  } kCases[] = {{RLIM_INFINITY, cores},
                {64 << 20, 1},
                {3 * kAddressSpacePerThread + (100 << 20), std::min(cores, 3)},
                {rlim_t{64} << 30, std::min(cores, 512)}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.limit));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rlimit r{};
      getrlimit(RLIMIT_AS, &r);
      r.rlim_cur = c.limit;
      setrlimit(RLIMIT_AS, &r);
      const int sizes[2] = {AddressSpaceThreads(), WorkerPool(kMaxThreads).size()};
      _exit(write(fds[1], sizes, sizeof sizes) == sizeof sizes ? 0 : 1);
    }
    close(fds[1]);
    int sizes[2] = {0, 0};
    const bool got = read(fds[0], sizes, sizeof sizes) == sizeof sizes;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(got);
    EXPECT_EQ(sizes[1], c.threads);
    if (c.limit != RLIM_INFINITY) {
      EXPECT_EQ(sizes[0], static_cast<int>(std::max<rlim_t>(1, c.limit / kAddressSpacePerThread)));
    }
  }
}
#endif

// Every index of [0, count) is worked on exactly once, in pieces that lie
// inside the range, whatever the pool's size; below min_parallel the caller
// gets the whole range in one piece.
TEST(ParallelRange, CoversTheRangeOnceInAnySplit) {
  const struct {
    std::int64_t count, min_parallel;
  } kCases[] = {{0, 1}, {1, 1}, {2, 1}, {7, 2}, {1000, 1}, {100000, 64}, {50, 51}, {50, 50}};
  for (const int threads : {1, 2, 4}) {
    const WorkerPool pool(threads);
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(c.count) + " items");
      std::vector<std::atomic<int>> seen(static_cast<std::size_t>(c.count));
      std::atomic<int> pieces{0}, outside{0};
      const std::thread::id caller = std::this_thread::get_id();
      std::atomic<bool> off_caller{false};
      ParallelRange(c.count, c.min_parallel, [&](std::int64_t begin, std::int64_t end) {
        ++pieces;
        if (std::this_thread::get_id() != caller) off_caller = true;
        if (begin < 0 || end > c.count || begin >= end) {
          ++outside;
          return;
        }
        for (std::int64_t i = begin; i < end; ++i) ++seen[static_cast<std::size_t>(i)];
      });
      EXPECT_EQ(outside, 0);
      for (std::int64_t i = 0; i < c.count; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], 1) << i;
      if (c.count > 0 && c.count < c.min_parallel) {
        EXPECT_EQ(pieces, 1);
        EXPECT_FALSE(off_caller);
      }
      if (c.count == 0) {
        EXPECT_EQ(pieces, 0);
      }
    }
  }
}

TEST(ParallelRange, PassesOnWhatTheWorkThrows) {
  const WorkerPool pool(2);
  for (const std::int64_t at : {std::int64_t{0}, std::int64_t{999}}) {
    EXPECT_THROW(ParallelRange(1000, 1,
                               [&](std::int64_t begin, std::int64_t end) {
                                 if (begin <= at && at < end) throw std::runtime_error("piece");
                               }),
                 std::runtime_error)
        << at;
  }
}

// A piece that splits its own work again (a batch's cut, the rows of a
// picture being drawn) finishes, with every inner index done once.
TEST(ParallelRange, NestsInsideItself) {
  const WorkerPool pool(4);
  constexpr std::int64_t kOuter = 16, kInner = 4096;
  std::vector<std::atomic<int>> seen(kOuter * kInner);
  ParallelRange(kOuter, 1, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t o = begin; o < end; ++o) {
      ParallelRange(kInner, 64, [&](std::int64_t b, std::int64_t e) {
        for (std::int64_t i = b; i < e; ++i) ++seen[static_cast<std::size_t>(o * kInner + i)];
      });
    }
  });
  for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 1) << i;
}

}  // namespace
}  // namespace texcut
