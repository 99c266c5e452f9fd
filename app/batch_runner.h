#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/job_list.h"

namespace texcut {

struct BatchSettings {
  int jobs = 1;  // cuts at once, as tasks of the process's pool
  // Bytes the cuts running at once may hold together; a cut that would pass
  // it waits until others finish (one alone always runs). 0: no bound.
  std::uint64_t memory_budget = 0;
  bool force = false;   // cut again even where the output is up to date
  bool strict = false;  // a changed picture fails its cut
};

enum class JobState { kDone, kSkipped, kFailed };

struct JobReport {
  std::size_t position = 0;  // in the whole list, counted from 0
  std::string source;
  std::string input;
  std::string output;
  JobState state = JobState::kDone;
  std::string error;
  std::vector<std::string> warnings;
  double milliseconds = 0;
  // The memory held for the cut: ReckonCutMemory of the largest cut of its
  // unit (the cuts of one picture in a row), a third more for the picture's
  // other scales kept between them.
  std::uint64_t memory_bytes = 0;
};

// The memory a cut holds at its peak: the picture's pixels (all of them, as
// when it is not a JPEG read in part; twice where it may be turned upright
// or converted), the output twice (pixels and the file's rows) and, for the
// classic mapping, the renderer's largest texture.
// Reads the picture's header; a picture that cannot be read counts nothing.
std::uint64_t ReckonCutMemory(const CornerFile& cut);

// Whether the output exists and is newer than both the picture and the job.
bool OutputUpToDate(const BatchEntry& entry);

// Runs the jobs of a batch, `settings.jobs` at once on the process's pool,
// in order, never stopping for a failed one. Jobs in a row on one picture
// run as a unit in one task, which decodes the picture once per scale for
// them.
class BatchRunner {
 public:
  using Report = std::function<void(const JobReport&)>;

  explicit BatchRunner(BatchSettings settings) : settings_(settings) {}

  // Runs the jobs and returns when every one that started has finished;
  // `report` is called once per job run or skipped, one call at a time. The
  // jobs not started when Stop() was called are left alone.
  void Run(std::vector<ShardEntry> jobs, const Report& report);

  // No more jobs start; projective cuts under way end at their next row or
  // band, writing nothing, and are not reported (the classic ones, quick,
  // finish). Outputs appear whole or not at all. Safe from any thread.
  void Stop() { stop_ = true; }
  bool stopped() const { return stop_; }

 private:
  BatchSettings settings_;
  std::atomic<bool> stop_{false};
};

}  // namespace texcut
