#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "app/batch_runner.h"

namespace texcut::cli {

// How a batch shows its progress on standard error: on a terminal a bar
// redrawn in place (done / total, rate, elapsed, time left, failures so
// far), with each failure and warning printed above it; otherwise one
// plain line per job. Quiet shows nothing.
class BatchProgress {
 public:
  enum class Style { kBar, kLines, kQuiet };

  BatchProgress(std::ostream& err, std::size_t total, Style style);
  ~BatchProgress();
  BatchProgress(const BatchProgress&) = delete;
  BatchProgress& operator=(const BatchProgress&) = delete;

  // One job finished or skipped; called one at a time.
  void Done(const JobReport& report);
  // A signal asked the batch to stop.
  void Interrupted(int signal);
  // The batch stops for `why` ("can't write the report").
  void Stopping(const std::string& why);
  // Ends the bar's line; nothing is drawn afterwards.
  void Finish();

 private:
  std::string Status() const;  // "12/200, 3.4 jobs/s, elapsed 0:03, ..."
  void DrawBar();              // with mutex_ held
  void Say(const std::string& line);  // with mutex_ held

  std::ostream& err_;
  const std::size_t total_;
  const Style style_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::size_t done_ = 0, failed_ = 0, skipped_ = 0;
  bool finished_ = false;
  std::thread ticker_;  // redraws the bar while jobs run, so the clock moves
};

}  // namespace texcut::cli
