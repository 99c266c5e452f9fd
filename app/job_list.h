#pragma once

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/corner_file.h"
#include "app/file_identity.h"

namespace texcut {

// One job of a batch as read: the cut, and why it cannot be made when it
// cannot (then the cut is there when it could be read).
struct BatchEntry {
  std::string source;  // where it was read: "jobs.jsonl:12", "wall.texcut.json", "-:3"
  std::optional<CornerFile> cut;
  std::string error;
  // The file it was read from (the list, or its corner file in a folder);
  // empty for standard input.
  std::string file;
  // When the job itself was last changed (its file's time); a job read from
  // a stream has none.
  std::optional<std::filesystem::file_time_type> written;
};

// Reads the jobs of a batch: a JSON Lines file (one corner-file object a
// line; blank lines are skipped), a folder of NAME.texcut.json files (in the
// order of their names), or "-" for `standard_input`. A job that cannot be
// read is an entry with the reason, so that it is reported in its place;
// only a list that cannot be read at all is an error.
std::variant<std::vector<BatchEntry>, std::string> ReadJobList(const std::string& jobs,
                                                               std::istream& standard_input);

// The files a cut to `output` writes, its output first, as messages name
// them ("the output", "the height map", ...): with maps or a material the
// whole set (the output alone when the set cannot be planned: the cut
// refuses itself then).
std::vector<NamedFile> WrittenFiles(const std::string& output, const MaterialOutput& maps);

// Each job whose output (or a map or material beside it) another job names too becomes an error naming the
// other: no cut is made twice into one file, nor one replaced by another. So
// does a job whose output is a file the batch reads: a job's picture (its
// own or another's), the list or a corner file of the folder. Names are
// compared as the files they reach (see FileKeys).
void MarkOutputClashes(std::vector<BatchEntry>& entries);

// Why `report` cannot be the batch's report: it is the list `jobs` or a
// file a job reads or writes. Nothing when it is a file of its own.
std::optional<std::string> ReportClash(const std::vector<BatchEntry>& entries,
                                       const std::string& jobs, const std::string& report);

// Shard K of N (K from 1 to N): the entries whose position, counted from 0,
// leaves remainder K - 1 divided by N, keeping their order; with each one's
// position in the whole list.
struct ShardEntry {
  std::size_t position;
  BatchEntry entry;
};
std::vector<ShardEntry> SelectShard(std::vector<BatchEntry> entries, std::size_t k, std::size_t n);

}  // namespace texcut
