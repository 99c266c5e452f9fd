/*
 * Keeps the counts of a running batch and shows them on one stream, as a bar, as lines or not at
 * all. Two threads may write in bar style: the caller's, through Done and Stopping, and a ticker
 * that redraws twice a second. Both take the same mutex before they touch the counts or the
 * stream, while Say and DrawBar expect it to be held already. Finish sets the flag that ends the
 * ticker and silences later calls.
 */
#include "cli/batch_progress.h"

#include <cstdio>
#include <csignal>

#include "cli/arguments.h"

namespace texcut::cli {

namespace {

std::string Clock(double seconds) {
  // Rounds to the nearest second: 59.6 gives "1:00", and 3725 gives "1:02:05".
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

const char* StateName(JobState state) {
  switch (state) {
    case JobState::kDone: return "ok";
    case JobState::kSkipped: return "up to date";
    case JobState::kFailed: return "failed";
  }
  return "";
}

}  // namespace

BatchProgress::BatchProgress(std::ostream& err, std::size_t total, Style style)
    : err_(err), total_(total), style_(style) {
  // The other styles print just when something happens and need no thread.
  if (style_ != Style::kBar) return;
  ticker_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!finished_) {
      DrawBar();
      // Gives up the mutex while waiting, so jobs can be counted and drawn in between. Finish
      // wakes it early, and the loop then sees the flag.
      wake_.wait_for(lock, std::chrono::milliseconds(500));
    }
  });
}

// A thread still joinable when destroyed would end the process, so Finish runs here too; after an
// earlier call it does nothing.
BatchProgress::~BatchProgress() { Finish(); }

std::string BatchProgress::Status() const {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // The rate of jobs actually cut: skipped ones take no time.
  const std::size_t cut = done_ - skipped_;
  // With 12 of 200 done, 2 of them skipped, after 5 seconds: 10 / 5 = 2 jobs/s, and 188 / 2 = 94
  // seconds left, shown as "1:34". Failed jobs count as cut. While nothing has been cut the rate
  // is 0 and no time left is shown.
  const double rate = elapsed > 0 ? cut / elapsed : 0;
  char text[160];
  std::snprintf(text, sizeof text, "%zu/%zu, %.1f jobs/s, elapsed %s", done_, total_, rate,
                Clock(elapsed).c_str());
  std::string s = text;
  if (rate > 0 && done_ < total_) s += ", left " + Clock((total_ - done_) / rate);
  s += ", " + std::to_string(failed_) + " failed";
  return s;
}

void BatchProgress::DrawBar() {
  constexpr std::size_t kWidth = 24;
  // Multiplied before dividing, as whole numbers: 50 of 200 fills 50 * 24 / 200 = 6 places. An
  // empty batch shows a full bar instead of dividing by zero.
  const std::size_t filled = total_ == 0 ? kWidth : done_ * kWidth / total_;
  // Goes back to the start of the line and draws over the old bar; the closing escape erases what
  // a longer status left behind.
  err_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] "
       << Status() << "\x1b[K" << std::flush;
}

void BatchProgress::Say(const std::string& line) {
  // Wipes the bar, lets the message take its line, and draws the bar again below it.
  if (style_ == Style::kBar) err_ << "\r\x1b[K";
  err_ << kProgram << ": " << line << "\n";
  if (style_ == Style::kBar) DrawBar();
  err_.flush();
}

void BatchProgress::Done(const JobReport& r) {
  std::lock_guard lock(mutex_);
  // Counted before the early return, so the numbers are right in quiet style too.
  ++done_;
  if (r.state == JobState::kFailed) ++failed_;
  if (r.state == JobState::kSkipped) ++skipped_;
  if (style_ == Style::kQuiet || finished_) return;
  // A job may have no output to name; its source stands in then.
  const std::string& name = r.output.empty() ? r.source : r.output;
  for (const std::string& w : r.warnings) Say(r.source + ": " + w);
  if (style_ == Style::kLines) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a
    // literal + temporary string at -O3.
    std::string line = "[";
    line += Status();
    line += "] ";
    line += StateName(r.state);
    line += " ";
    line += name;
    if (r.state == JobState::kFailed) line += ": " + r.error;
    Say(line);
  } else if (r.state == JobState::kFailed) {
    Say(r.source + ": " + r.error);
  } else {
    DrawBar();
  }
}

void BatchProgress::Interrupted(int signal) {
  Stopping(signal == SIGTERM ? "terminated" : "interrupted");
}

void BatchProgress::Stopping(const std::string& why) {
  std::lock_guard lock(mutex_);
  if (style_ == Style::kQuiet || finished_) return;
  Say(why + ": no more cuts start; those under way finish, so no file is left half written");
}

void BatchProgress::Finish() {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
    if (style_ == Style::kBar) {
      DrawBar();
      err_ << "\n" << std::flush;
    }
  }
  // Outside the lock: the ticker needs the mutex to see the flag and leave, so joining it with the
  // mutex held would wait forever.
  wake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

}  // namespace texcut::cli
