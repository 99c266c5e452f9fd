/*
 * Runs a whole list of cuts: reads the command line, then the job list, picks the shard, and hands
 * the jobs to a BatchRunner whose finished jobs come back through a callback. That callback feeds
 * the report, the progress display and the counters the summary is made of. The order of the early
 * steps matters: options and the report's path are checked before the report file is opened, since
 * opening empties it. A signal and a report that can't be written stop the batch in the same way,
 * through the runner's Stop.
 */
#include "cli/batch_command.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>

#include <CLI/CLI.hpp>

#include "app/batch_runner.h"
#include "app/job_list.h"
#include "base/worker_pool.h"
#include "cli/arguments.h"
#include "cli/batch_progress.h"
#include "cli/batch_report.h"
#include "cli/commands.h"
#include "cli/signal_watch.h"
#include "cli/thread_option.h"
#include "saving/temporary_name.h"

namespace texcut::cli {

namespace {

// "4G", "512M", "1.5G", "300K" (powers of 1024) or bytes; nothing when
// malformed or not positive.
std::optional<std::uint64_t> ParseBytes(const std::string& text) {
  // "1.5G" reads as 1.5 with "G" left over, and gives 1610612736 bytes. Units are matched exactly,
  // so "4g" and "4 G" are refused.
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [rest, ec] = std::from_chars(text.data(), end, value);
  // Written as a negation so that "nan", which from_chars accepts, fails as well.
  if (ec != std::errc() || !(value > 0)) return std::nullopt;
  const std::string unit(rest, end);
  double scale = 1;
  if (unit == "K" || unit == "KiB") {
    scale = 1024.0;
  } else if (unit == "M" || unit == "MiB") {
    scale = 1024.0 * 1024;
  } else if (unit == "G" || unit == "GiB") {
    scale = 1024.0 * 1024 * 1024;
  } else if (unit == "T" || unit == "TiB") {
    scale = 1024.0 * 1024 * 1024 * 1024;
  } else if (!unit.empty()) {
    return std::nullopt;
  }
  const double bytes = std::floor(value * scale);
  // The upper bound lies just below 2^64, so the cast that follows can't overflow; it also refuses
  // "inf". The lower one refuses a fraction such as "0.0001K", which rounds down to 0 bytes.
  if (!(bytes >= 1 && bytes < 1.8e19)) return std::nullopt;
  return static_cast<std::uint64_t>(bytes);
}

// "K/N" with 1 <= K <= N.
std::optional<std::pair<std::size_t, std::size_t>> ParseShard(const std::string& text) {
  const auto slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const auto k = ParseInt(std::string_view(text).substr(0, slash));
  const auto n = ParseInt(std::string_view(text).substr(slash + 1));
  // N needs no check of its own: K is at least 1 and at most N, so N is at least 1 too.
  if (!k || !n || *k < 1 || *k > *n) return std::nullopt;
  return std::pair<std::size_t, std::size_t>(*k, *n);
}

// Half the machine's memory: room for the rest of the system, and far
// more than a few pictures of 150 megapixels need.
std::uint64_t DefaultBudget() {
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
  // 2 GiB where the system doesn't tell its memory.
  if (pages <= 0 || size <= 0) return std::uint64_t{2} << 30;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) / 2;
}

std::uint64_t PeakRss() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in units of 1024 bytes.
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// Removes what earlier runs, killed outright, left beside the outputs.
void RemoveDeadTemporariesOfOutputs(const std::vector<ShardEntry>& jobs) {
  // A set, so that a folder shared by many outputs is gone through once. Entries without a cut
  // have no output to look beside.
  std::set<std::string> folders;
  for (const ShardEntry& job : jobs) {
    if (job.entry.cut) folders.insert(FolderOf(job.entry.cut->output));
  }
  for (const std::string& folder : folders) RemoveDeadTemporaries(folder);
}

}  // namespace

int Batch(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
          std::ostream& err, SignalWatch& watch) {
  CLI::App app("Makes every cut of a list of corner files, several at once.",
               std::string(kProgram) + " batch");
  std::string jobs_path, memory, report_path, shard_text;
  std::optional<std::string> threads;
  int jobs = 0;  // none given: as many as the pool has threads
  bool quiet = false, force = false, strict = false;
  app.add_option("JOBS", jobs_path,
                 "a JSON Lines file (one corner file a line), a folder of NAME.texcut.json "
                 "files, or - for standard input")
      ->required();
  app.add_option("-j,--jobs", jobs, "cuts at once, each on one core (default: the cores)")
      ->check(CLI::Range(1, 256));
  app.add_option("--threads", threads,
                 "threads the cuts share, their own loops included (default: TEXCUT_THREADS, "
                 "else the cores the process may run on)");
  app.add_option("--memory", memory,
                 "memory the cuts under way may hold together, e.g. 4G or 512M (default: half "
                 "the machine's); a cut that would pass it waits");
  app.add_option("--report", report_path,
                 "write the report (one JSON line per job, then a summary) to FILE instead of "
                 "standard output");
  app.add_flag("-q,--quiet", quiet, "show no progress");
  app.add_flag("--force", force, "cut again even where the output is newer than picture and job");
  app.add_flag("--strict", strict, "fail a cut whose picture changed since it was recorded");
  app.add_option("--shard", shard_text,
                 "take only the jobs at positions p (from 0) with p mod N = K - 1, K from 1 to N");
  app.footer(
      "Exit status: 0 when every job succeeded or was up to date, 1 when any failed or the\n"
      "batch was interrupted, 2 on a wrong command line.");

  // CLI11 takes the arguments of a vector from its back, so they have to be handed over in
  // reverse.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    // CallForHelp derives from ParseError, so its handler has to come first; otherwise asking for
    // help would be reported as a usage error.
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    return UsageError(err, std::string("batch: ") + e.what());
  }
  int code = kExitUsage;
  const std::optional<int> chosen = ChosenThreads(threads, err, code);
  if (!chosen) return code;
  const WorkerPool pool(*chosen);
  BatchSettings settings;
  // Left out, --jobs is 0 and the pool's size stands in, which in turn follows --threads.
  settings.jobs = jobs > 0 ? jobs : pool.size();
  settings.force = force;
  settings.strict = strict;
  settings.memory_budget = DefaultBudget();
  if (!memory.empty()) {
    const auto bytes = ParseBytes(memory);
    if (!bytes) return UsageError(err, "invalid memory '" + memory + "': give e.g. 4G, 512M");
    settings.memory_budget = *bytes;
  }
  // Shard 1/1 is the whole list: p mod 1 is 0 for every position, which equals K - 1. With 2/4 the
  // positions 1, 5, 9 and so on are taken.
  std::pair<std::size_t, std::size_t> shard{1, 1};
  if (!shard_text.empty()) {
    const auto parsed = ParseShard(shard_text);
    if (!parsed) return UsageError(err, "invalid shard '" + shard_text + "': give K/N, 1 <= K <= N");
    shard = *parsed;
  }

  auto read = ReadJobList(jobs_path, in);
  if (auto* why = std::get_if<std::string>(&read)) return Failure(err, *why);
  auto& entries = std::get<std::vector<BatchEntry>>(read);
  // Over the whole list, so that every shard finds the same clashes.
  MarkOutputClashes(entries);
  if (!report_path.empty()) {
    // Has to come before the report file is opened, because opening truncates it and a path that
    // clashes would already have lost its content.
    if (auto clash = ReportClash(entries, jobs_path, report_path)) return UsageError(err, *clash);
  }
  std::vector<ShardEntry> selected = SelectShard(std::move(entries), shard.first, shard.second);
  // Done for the selected jobs, not the whole list, and before the runner starts writing outputs
  // of its own.
  RemoveDeadTemporariesOfOutputs(selected);

  std::ofstream report_file;
  if (!report_path.empty()) {
    report_file.open(report_path, std::ios::out | std::ios::trunc);
    if (!report_file) {
      return Failure(err, "can't write the report '" + report_path + "': " + std::strerror(errno));
    }
  }
  // The report keeps a reference to the stream, so the file object is declared outside the branch
  // that opens it and lives to the end of the function.
  BatchReport report(report_path.empty() ? out : report_file);

  // isatty asks about the process's standard error, so its answer means something only when err is
  // that very stream. A caller passing a string stream gets plain lines.
  const bool terminal = &err == &std::cerr && isatty(STDERR_FILENO);
  BatchProgress progress(err, selected.size(),
                         quiet      ? BatchProgress::Style::kQuiet
                         : terminal ? BatchProgress::Style::kBar
                                    : BatchProgress::Style::kLines);
  BatchSummary summary;
  summary.jobs = selected.size();
  if (!shard_text.empty()) {
    summary.shard = std::to_string(shard.first) + "/" + std::to_string(shard.second);
  }
  const auto start = std::chrono::steady_clock::now();
  BatchRunner runner(settings);
  {
    // What Handle returns is kept for this block, so it covers the run and is gone before the
    // totals are drawn up. The handler uses both the runner and the progress display, which are
    // declared before it and outlive it.
    const auto handler = watch.Handle([&](int signal) {
      // Announced before Stop, while stopped() is still false; a further signal then finds the
      // runner stopped and doesn't repeat the message.
      if (!runner.stopped()) progress.Interrupted(signal);
      runner.Stop();
    });
    runner.Run(std::move(selected), [&](const JobReport& r) {
      // Written before the progress is shown, so a failed write is noticed with this very job and
      // stops the batch before more cuts start.
      report.Job(r);
      // Cuts nobody learns of are not worth making: the report's reader
      // went away (a closed pipe, as under `| head`) or its disk is full.
      if (!report.intact() && !runner.stopped()) {
        progress.Stopping("can't write the report");
        runner.Stop();
      }
      progress.Done(r);
      switch (r.state) {
        case JobState::kDone: ++summary.ok; break;
        case JobState::kSkipped: ++summary.skipped; break;
        case JobState::kFailed: ++summary.failed; break;
      }
    });
  }
  progress.Finish();
  // True after a report that couldn't be written as well as after a signal, since both go through
  // Stop.
  summary.interrupted = runner.stopped();
  // What remains of the selected jobs: of 10 with 6 ok, 1 skipped and 1 failed, 2 were not run.
  summary.not_run = summary.jobs - summary.ok - summary.skipped - summary.failed;
  summary.milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  summary.peak_rss_bytes = PeakRss();
  report.Summary(summary);
  if (report_file.is_open()) {
    // Closing may still have data to write and can fail by itself, so errno is cleared first to
    // leave no stale reason behind.
    errno = 0;
    report_file.close();
    // The first line that failed has the best reason; next comes the one from closing, and EIO if
    // the system gave none. The stream's state is tested afterwards and also holds failures from
    // before the close.
    const int reason = report.error() != 0 ? report.error() : errno != 0 ? errno : EIO;
    if (!report_file) {
      return Failure(err, "can't write the report '" + report_path + "': " + std::strerror(reason));
    }
  } else if (report.error() != 0) {
    return Failure(err, std::string("can't write the report to standard output: ") +
                            std::strerror(report.error()));
  }
  // Skipped jobs count as success, so running a finished batch again exits with 0.
  return summary.failed == 0 && !summary.interrupted ? kExitOk : kExitFailure;
}

}  // namespace texcut::cli
