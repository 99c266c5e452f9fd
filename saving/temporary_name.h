#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace texcut {

// The temporary files written beside a target are named
// "NAME.tmp-texcut-HOST-PID-RANDOM": HOST is a tag of the machine's name and
// PID the process writing it, so that a later run on the same machine can
// tell a file left by a process that died (SIGKILL, a crash, a power cut)
// from one still being written, here or by another machine sharing the
// folder. NAME is cut short where the whole would pass the folder's limit on
// name length, so that any name the target may have can be written.

// Who made a temporary file.
struct TemporaryOwner {
  std::uint32_t host = 0;
  pid_t pid = 0;
};

// This machine's tag: a hash of its host name.
std::uint32_t HostTag();

// The name of a temporary file for the target named `name` (no folder), made
// by `owner`, at most `name_max` bytes long.
std::string TemporaryName(std::string_view name, TemporaryOwner owner, std::uint32_t random,
                          std::size_t name_max);

// The owner a temporary file's name records, or nothing for any other name.
std::optional<TemporaryOwner> TemporaryNameOwner(std::string_view name);

// Removes from `folder` the temporary files of processes of this machine
// that no longer run; leaves every other file alone. Returns how many it
// removed.
std::size_t RemoveDeadTemporaries(const std::string& folder);

// The folder a path's file is in: "." for a bare name.
std::string FolderOf(const std::string& path);

}  // namespace texcut
