/*
 * Turns a batch argument (a list, a folder or a stream) into BatchEntry values and finds jobs
 * whose files collide. ReadJobList builds the vector, where a job that fails to parse keeps its
 * place as an entry with an error. MarkOutputClashes and ReportClash then go over that vector,
 * comparing the keys FileKeys gives instead of path text. SelectShard consumes the vector last: a
 * clash between jobs of different shards is only seen while the list is still whole.
 */
#include "app/job_list.h"

#include <algorithm>
#include <fstream>
#include <istream>
#include <map>
#include <set>
#include <system_error>
#include <variant>

#include "app/file_identity.h"
#include "app/texture_files.h"

namespace texcut {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJobSuffix = ".texcut.json";

// Exactly one of `cut` and `error` is filled, depending on what the variant holds. The braces
// follow the member order of BatchEntry; `source` and `file` are both strings, so swapping them
// would still compile.
BatchEntry Entry(std::string source, std::string file,
                 std::variant<LoadedCornerFile, std::string> parsed,
                 std::optional<fs::file_time_type> written) {
  BatchEntry entry{std::move(source), std::nullopt, "", std::move(file), written};
  if (auto* why = std::get_if<std::string>(&parsed)) {
    entry.error = std::move(*why);
  } else {
    entry.cut = std::move(std::get<LoadedCornerFile>(parsed).file);
  }
  return entry;
}

// One line (without its newline) into `line`, keeping at most `limit`
// bytes of it: a longer one is read to its end, `too_long` saying so, so
// that a huge line costs no more memory than a corner file. False at the
// end of the input, or when it cannot be read (badbit set).
bool ReadBoundedLine(std::istream& in, std::string& line, std::size_t limit, bool& too_long) {
  line.clear();
  too_long = false;
  bool any = false;
  // Reading from the buffer directly avoids storing an overlong line, but it also bypasses the
  // stream's state, so this function has to set eofbit and badbit itself.
  std::streambuf* buffer = in.rdbuf();
  try {
    for (int c; (c = buffer->sbumpc()) != std::char_traits<char>::eof();) {
      any = true;
      if (c == '\n') return true;
      // A line of exactly `limit` bytes is kept whole and is not too long; the next byte sets the
      // flag, and the rest is dropped up to the newline.
      if (line.size() < limit) {
        line.push_back(static_cast<char>(c));
      } else {
        too_long = true;
      }
    }
  } catch (const std::ios_base::failure&) {
    // A file's read error; the stream's own reads would set badbit for it.
    in.setstate(std::ios::badbit);
    return false;
  }
  in.setstate(std::ios::eofbit);
  // A last line without a newline still counts as a line; input that ends right after a newline
  // yields no extra empty one.
  return any;
}

std::vector<BatchEntry> ReadLines(std::istream& in, const std::string& name,
                                  const std::string& file,
                                  std::optional<fs::file_time_type> written) {
  std::vector<BatchEntry> entries;
  std::string line;
  bool too_long = false;
  for (std::size_t number = 1; ReadBoundedLine(in, line, kMaxCornerFileBytes, too_long); ++number) {
    // The carriage return is in the set because a blank line of a CRLF file arrives here as "\r".
    // An overlong line is never taken for blank, even if the part kept is all spaces.
    if (!too_long && line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::string source = name + ":" + std::to_string(number);
    if (too_long) {
      entries.push_back(Entry(source, file, "the line is " + TooLargeForCornerFile(), written));
    } else {
      entries.push_back(Entry(source, file, ParseCornerFile(line), written));
    }
  }
  return entries;
}

// A time that cannot be read is left out and does not turn the job into an error.
std::optional<fs::file_time_type> WriteTime(const fs::path& path) {
  std::error_code ec;
  const auto t = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return t;
}

// Every path of the list by the keys of the file it reaches, each with the
// jobs that name it.
using FileUsers = std::map<std::string, std::set<std::size_t>>;

void AddUser(FileUsers& users, const std::vector<std::string>& keys, std::size_t job) {
  for (const std::string& key : keys) users[key].insert(job);
}

// Jobs reached through any of the keys, merged into one set, so a job that shares several keys
// with the file is named once.
std::set<std::size_t> UsersOf(const FileUsers& users, const std::vector<std::string>& keys) {
  std::set<std::size_t> found;
  for (const std::string& key : keys) {
    if (const auto it = users.find(key); it != users.end()) found.insert(it->second.begin(), it->second.end());
  }
  return found;
}

// The set is ordered, so the jobs are listed in batch order, as in "jobs.jsonl:2, jobs.jsonl:7".
std::string Sources(const std::vector<BatchEntry>& entries, const std::set<std::size_t>& jobs) {
  std::string text;
  for (std::size_t j : jobs) text += (text.empty() ? "" : ", ") + entries[j].source;
  return text;
}

// How a job's file is named in messages: the list it is a line of, or the
// corner file it is.
std::string JobFileRole(const BatchEntry& entry) {
  // A folder entry has its own path as its source, while a list line has ":12" or the like added
  // to it, so equality tells them apart. Callers ask only about entries with a non-empty `file`.
  return entry.source == entry.file ? "the corner file" : "the job list";
}


}  // namespace

std::vector<NamedFile> WrittenFiles(const std::string& output, const MaterialOutput& maps) {
  if (!maps.any()) return {{"the output", output}};
  // With maps the plan decides the names. If it fails, the output alone is still returned, so that
  // path takes part in the clash checks.
  const auto planned = PlanTextureFiles(output, maps);
  const auto* files = std::get_if<std::vector<PlannedFile>>(&planned);
  if (files == nullptr) return {{"the output", output}};  // the cut refuses itself
  std::vector<NamedFile> named;
  for (const PlannedFile& f : *files) named.push_back({f.role, f.path});
  return named;
}

std::variant<std::vector<BatchEntry>, std::string> ReadJobList(const std::string& jobs,
                                                               std::istream& standard_input) {
  if (jobs == "-") return ReadLines(standard_input, "-", "", std::nullopt);
  std::error_code ec;
  if (fs::is_directory(jobs, ec)) {
    std::vector<fs::path> files;
    for (const auto& item : fs::directory_iterator(jobs, ec)) {
      const std::string name = item.path().filename().string();
      // The strict comparison passes over a file called just ".texcut.json", which has no NAME
      // before the suffix.
      if (name.size() > kJobSuffix.size() && name.ends_with(kJobSuffix) &&
          !item.is_directory(ec)) {
        files.push_back(item.path());
      }
    }
    if (ec) return "can't read the folder '" + jobs + "': " + ec.message();
    // Directory iteration has no specified order. Sorting fixes each job's position, which shards
    // and messages depend on.
    std::sort(files.begin(), files.end());
    std::vector<BatchEntry> entries;
    for (const fs::path& file : files) {
      entries.push_back(
          Entry(file.string(), file.string(), LoadCornerFile(file.string()), WriteTime(file)));
    }
    return entries;
  }
  std::ifstream in(jobs);
  if (!in) return "can't open '" + jobs + "'";
  auto entries = ReadLines(in, jobs, jobs, WriteTime(jobs));
  // A read error in the middle ends ReadLines early, just as the end of the file does. Checking
  // badbit here refuses the whole list, where otherwise its first part would pass for all of it.
  if (in.bad()) return "can't read '" + jobs + "'";
  return entries;
}

// Works in two passes, because a job can clash with one further down: the first indexes what every
// job reads and writes, the second looks each written file up. If jobs 0 and 1 both write a.png,
// its keys map to {0, 1}, and each job gets an error naming the other.
void MarkOutputClashes(std::vector<BatchEntry>& entries) {
  FileUsers outputs, pictures, files;
  // What each cut writes: its output, and the maps and material beside it.
  std::vector<std::vector<NamedFile>> written(entries.size());
  std::vector<std::vector<std::vector<std::string>>> written_keys(entries.size());
  std::map<std::string, std::vector<std::string>> file_keys;  // a list's lines share one file
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const BatchEntry& e = entries[i];
    if (!e.file.empty()) {
      // The keys are worked out once per distinct file, so a list of 5000 lines asks FileKeys for
      // its own path once.
      auto known = file_keys.try_emplace(e.file);
      if (known.second) known.first->second = FileKeys(e.file);
      AddUser(files, known.first->second, i);
    }
    if (!e.cut) continue;
    written[i] = WrittenFiles(e.cut->output, e.cut->maps);
    for (const NamedFile& f : written[i]) {
      written_keys[i].push_back(FileKeys(f.path));
      AddUser(outputs, written_keys[i].back(), i);
    }
    AddUser(pictures, FileKeys(e.cut->picture.path), i);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].cut) continue;
    // The loop stops at the first clash, so a job reports one reason and an error it already had
    // is not overwritten.
    for (std::size_t k = 0; k < written[i].size() && entries[i].error.empty(); ++k) {
      const NamedFile& f = written[i][k];
      const std::vector<std::string>& keys = written_keys[i][k];
      const std::string output = f.role + " '" + f.path + "' is also ";
      std::set<std::size_t> others = UsersOf(outputs, keys);
      // The job indexed its own outputs in the first pass, so it would otherwise find itself here.
      others.erase(i);
      if (!others.empty()) {
        entries[i].error = output + "the output of " + Sources(entries, others);
        continue;
      }
      const std::set<std::size_t> reading = UsersOf(pictures, keys);
      // The job's own picture is tested first, so the message says "its picture" even when other
      // jobs read the same one.
      if (reading.count(i)) {
        entries[i].error = output + "its picture";
      } else if (!reading.empty()) {
        entries[i].error = output + "the picture of " + Sources(entries, reading);
      } else if (const auto listing = UsersOf(files, keys); !listing.empty()) {
        // Prefers the file this job came from; if that is not the one hit, the first job in batch
        // order stands for the file.
        const BatchEntry& holder = entries[listing.count(i) ? i : *listing.begin()];
        entries[i].error = ClashMessage(f, {JobFileRole(holder), holder.file});
      }
    }
  }
}

std::optional<std::string> ReportClash(const std::vector<BatchEntry>& entries,
                                       const std::string& jobs, const std::string& report) {
  const NamedFile written{"the report", report};
  // "-" means standard input and not a file of that name, so there is nothing to compare the
  // report with.
  if (jobs != "-" && SameFile(report, jobs)) return ClashMessage(written, {"the job list", jobs});
  const std::vector<std::string> keys = FileKeys(report);
  // Two paths count as one file when they share at least one key. The report's keys are computed
  // once, outside the lambda, as it runs for many paths.
  const auto reaches = [&](const std::string& path) {
    for (const std::string& k : FileKeys(path)) {
      if (std::find(keys.begin(), keys.end(), k) != keys.end()) return true;
    }
    return false;
  };
  const std::string is_also = "the report '" + report + "' is also ";
  for (const BatchEntry& e : entries) {
    // A list's lines all come from `jobs`, looked at above.
    if (!e.file.empty() && e.file != jobs && reaches(e.file)) {
      return ClashMessage(written, {JobFileRole(e), e.file});
    }
    if (!e.cut) continue;
    if (reaches(e.cut->picture.path)) return is_also + "the picture of " + e.source;
    for (const NamedFile& f : WrittenFiles(e.cut->output, e.cut->maps)) {
      // The role is named only for files beside the output: "is also the output of X" for the
      // output itself, "is also ROLE, the output of X" for the others.
      if (reaches(f.path)) return is_also + (f.role == "the output" ? "" : f.role + ", ") + "the output of " + e.source;
    }
  }
  return std::nullopt;
}

std::vector<ShardEntry> SelectShard(std::vector<BatchEntry> entries, std::size_t k, std::size_t n) {
  std::vector<ShardEntry> shard;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // With n = 3 and k = 2 this takes positions 1, 4, 7 and so on. An `n` of 0 means no sharding
    // and takes everything; it has to be tested first, since `i % 0` is undefined.
    if (n == 0 || i % n == k - 1) shard.push_back({i, std::move(entries[i])});
  }
  return shard;
}

}  // namespace texcut
