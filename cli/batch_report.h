#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "app/batch_runner.h"

namespace texcut::cli {

// What a whole batch came to.
struct BatchSummary {
  std::size_t jobs = 0;  // in the list (or the shard)
  std::size_t ok = 0, skipped = 0, failed = 0, not_run = 0;
  bool interrupted = false;
  double milliseconds = 0;
  std::uint64_t peak_rss_bytes = 0;  // of the whole process
  std::string shard;                 // "K/N" when sharded
};

// The batch's report, JSON Lines: one object per job, then the summary as
// {"summary": {...}}. Each line is flushed as it is written, so that the
// report of an interrupted batch holds every job that ran.
class BatchReport {
 public:
  explicit BatchReport(std::ostream& out) : out_(out) {}
  void Job(const JobReport& report);
  void Summary(const BatchSummary& summary);
  // False once a line could not be written (a full disk, a reader gone).
  bool intact() const { return !out_.fail(); }

  // The system's reason (an errno value) the first line that could not be
  // written failed for; 0 while every line arrived.
  int error() const { return error_; }

 private:
  void Line(const std::string& text);

  std::ostream& out_;
  int error_ = 0;
};

}  // namespace texcut::cli
