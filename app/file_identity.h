#pragma once

#include <optional>
#include <string>
#include <vector>

namespace texcut {

// What tells whether two paths reach one file: an existing file's device and
// inode (symbolic links followed, so a link or a second hard link to a file
// counts as that file), and the folder and name of the entry, so that two
// spellings of a file not made yet ("out/a.png", "out/../out/a.png") match
// too. Two paths reach the same file when they share a key.
std::vector<std::string> FileKeys(const std::string& path);

bool SameFile(const std::string& a, const std::string& b);

// A file a command reads or writes, as its messages name it.
struct NamedFile {
  std::string role;  // "the picture", "the output", ...
  std::string path;
};

// The first of `writes` that is one of `reads` or another of `writes`, as
// "the output 'a.png' is also the picture"; nothing when each file written
// is a file of its own. Files with an empty path are left out.
std::optional<std::string> FirstClash(const std::vector<NamedFile>& reads,
                                      const std::vector<NamedFile>& writes);

// "ROLE 'PATH' is also OTHER", naming the other's path where it is spelt
// otherwise.
std::string ClashMessage(const NamedFile& written, const NamedFile& other);

}  // namespace texcut
