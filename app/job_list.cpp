/*
 * Turns a file, folder or stream of jobs into one flat list of entries, then checks and divides
 * that list. Each form of input ends in Entry, which folds a parse result into either a cut or an
 * error text, so one bad job does not stop the rest. MarkDuplicateOutputs sees clashes only among
 * the entries it is given, so it has to run on the whole list before SelectShard moves a part out
 * of it.
 */
#include "app/job_list.h"

#include <algorithm>
#include <fstream>
#include <istream>
#include <map>
#include <sstream>
#include <system_error>

namespace texcut {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJobSuffix = ".texcut.json";

BatchEntry Entry(std::string source, std::variant<LoadedCornerFile, std::string> parsed,
                 std::optional<fs::file_time_type> written) {
  BatchEntry entry{std::move(source), std::nullopt, "", written};
  if (auto* why = std::get_if<std::string>(&parsed)) {
    entry.error = std::move(*why);
  } else {
    entry.cut = std::move(std::get<LoadedCornerFile>(parsed).file);
  }
  return entry;
}

std::vector<BatchEntry> ReadLines(std::istream& in, const std::string& name,
                                  std::optional<fs::file_time_type> written) {
  std::vector<BatchEntry> entries;
  std::string line;
  // Blank lines are counted too, so the number in a source is the line's real place in the file.
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    entries.push_back(Entry(name + ":" + std::to_string(number), ParseCornerFile(line), written));
  }
  return entries;
}

std::optional<fs::file_time_type> WriteTime(const fs::path& path) {
  std::error_code ec;
  const auto t = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return t;
}

// The file a name reaches: symbolic links and "." / ".." resolved as far as
// the path exists.
std::string Reach(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  // Resolving can fail, on a loop of symbolic links for example; the name is then compared by its
  // text alone, made absolute.
  if (ec) p = fs::absolute(path, ec).lexically_normal();
  return p.string();
}

}  // namespace

std::variant<std::vector<BatchEntry>, std::string> ReadJobList(const std::string& jobs,
                                                               std::istream& standard_input) {
  if (jobs == "-") return ReadLines(standard_input, "-", std::nullopt);
  std::error_code ec;
  if (fs::is_directory(jobs, ec)) {
    std::vector<fs::path> files;
    for (const auto& item : fs::directory_iterator(jobs, ec)) {
      const std::string name = item.path().filename().string();
      // The size must be greater, not equal: a file called just ".texcut.json" has no NAME and is
      // passed over.
      if (name.size() > kJobSuffix.size() && name.ends_with(kJobSuffix) &&
          !item.is_directory(ec)) {
        files.push_back(item.path());
      }
    }
    if (ec) return "can't read the folder '" + jobs + "': " + ec.message();
    // Directory iteration has no specified order, and SelectShard divides by position, so without
    // sorting two runs could split the same folder differently.
    std::sort(files.begin(), files.end());
    std::vector<BatchEntry> entries;
    for (const fs::path& file : files) {
      entries.push_back(Entry(file.string(), LoadCornerFile(file.string()), WriteTime(file)));
    }
    return entries;
  }
  std::ifstream in(jobs);
  if (!in) return "can't open '" + jobs + "'";
  auto entries = ReadLines(in, jobs, WriteTime(jobs));
  // The reading loop ends the same way at the end of the file and on a read error; only bad()
  // tells them apart, and it keeps a cut-off list from passing as complete.
  if (in.bad()) return "can't read '" + jobs + "'";
  return entries;
}

void MarkDuplicateOutputs(std::vector<BatchEntry>& entries) {
  std::map<std::string, std::vector<std::size_t>> by_output;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].cut) by_output[Reach(entries[i].cut->output)].push_back(i);
  }
  for (const auto& [output, users] : by_output) {
    if (users.size() < 2) continue;
    for (std::size_t i : users) {
      std::string others;
      // With entries 0, 2 and 5 writing one file, entry 0 names the sources of 2 and 5, entry 2
      // those of 0 and 5, and so on.
      for (std::size_t j : users) {
        if (j != i) others += (others.empty() ? "" : ", ") + entries[j].source;
      }
      entries[i].error = "the output '" + entries[i].cut->output + "' is also the output of " + others;
    }
  }
}

std::vector<ShardEntry> SelectShard(std::vector<BatchEntry> entries, std::size_t k, std::size_t n) {
  std::vector<ShardEntry> shard;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // With n = 3 and k = 2 this keeps positions 1, 4, 7 and so on; n = 0 means no sharding and
    // keeps everything.
    if (n == 0 || i % n == k - 1) shard.push_back({i, std::move(entries[i])});
  }
  return shard;
}

}  // namespace texcut
