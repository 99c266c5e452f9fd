/*
 * Writes finished jobs and the closing summary as single lines of JSON to a stream it doesn't own.
 * Job and Summary build the object, and Line writes and flushes it and remembers why the first
 * failed write went wrong. No failure is thrown or printed here: the caller asks intact() and
 * error() and decides whether to go on.
 */
#include "cli/batch_report.h"

#include <cerrno>
#include <cmath>

#include <nlohmann/json.hpp>

namespace texcut::cli {

// Fields in the order a reader looks for them.
using json = nlohmann::ordered_json;

namespace {

const char* StatusName(JobState state) {
  switch (state) {
    case JobState::kDone: return "ok";
    case JobState::kSkipped: return "skipped";
    case JobState::kFailed: return "failed";
  }
  return "failed";
}

// Keeps one decimal: 12.34 becomes 12.3.
double Milliseconds(double ms) { return std::round(ms * 10) / 10; }

}  // namespace

void BatchReport::Job(const JobReport& r) {
  json line = {{"job", r.source},
               {"position", r.position},
               {"input", r.input},
               {"output", r.output},
               {"status", StatusName(r.state)},
               {"error", r.error},
               {"warnings", r.warnings},
               {"milliseconds", Milliseconds(r.milliseconds)},
               {"peak_memory_bytes", r.memory_bytes}};
  // Names come from outside; bytes that are not UTF-8 are replaced rather
  // than ending the report.
  Line(line.dump(-1, ' ', false, json::error_handler_t::replace));
}

void BatchReport::Summary(const BatchSummary& s) {
  json summary = {{"jobs", s.jobs},
                  {"ok", s.ok},
                  {"skipped", s.skipped},
                  {"failed", s.failed},
                  {"not_run", s.not_run},
                  {"interrupted", s.interrupted},
                  {"milliseconds", Milliseconds(s.milliseconds)},
                  {"peak_rss_bytes", s.peak_rss_bytes}};
  // Left out altogether, not written empty, when the batch wasn't sharded.
  if (!s.shard.empty()) summary["shard"] = s.shard;
  Line(json{{"summary", summary}}.dump(-1, ' ', false, json::error_handler_t::replace));
}

void BatchReport::Line(const std::string& text) {
  // Cleared so that an errno left by some earlier call isn't taken for this write's reason.
  errno = 0;
  out_ << text << "\n" << std::flush;
  // A stream stays failed after its first error, so later lines come here as well; the test of
  // error_ keeps the first reason from being replaced.
  if (!out_ && error_ == 0) error_ = errno != 0 ? errno : EIO;
}

}  // namespace texcut::cli
