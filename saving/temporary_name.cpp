/*
 * Builds and reads back the names of temporary files, and uses them to clear a folder of
 * leftovers. A name is the target's name, a fixed mark, then host tag, process number and random
 * number; the writer and the parser here must agree on that layout, since the cleanup learns a
 * file's owner from the name alone. It deletes an entry only when the name parses, the tag is this
 * machine's, the process is gone and the entry is a regular file.
 */
#include "saving/temporary_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

namespace texcut {

namespace {

constexpr std::string_view kMark = ".tmp-texcut-";

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// Eight lowercase hexadecimal digits.
bool ParseHex32(std::string_view text, std::uint32_t& value) {
  // Eight digits at four bits each fill the 32 bits exactly, so the shift below loses none:
  // "0000001f" gives 31.
  if (text.size() != 8) return false;
  value = 0;
  for (const char c : text) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return true;
}

bool ParsePid(std::string_view text, pid_t& pid) {
  // Ten digits can't overflow a long long, so the INT_MAX test below can be relied on. Refusing a
  // leading zero also refuses 0, which kill would take as the caller's own process group.
  if (text.empty() || text.size() > 10 || text.front() == '0') return false;
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > INT_MAX) return false;
  pid = static_cast<pid_t>(value);
  return true;
}

// Whether a process of this machine with that number runs (or might: one
// of another user's answers EPERM, and is alive).
bool Runs(pid_t pid) { return pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace

std::uint32_t HostTag() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char* c = host; *c != '\0'; ++c) {
    hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
  }
  return hash;
}

std::string TemporaryName(std::string_view name, TemporaryOwner owner, std::uint32_t random,
                          std::size_t name_max) {
  char tail[64];
  std::snprintf(tail, sizeof tail, "%08x-%d-%08x", static_cast<unsigned>(owner.host),
                static_cast<int>(owner.pid), static_cast<unsigned>(random));
  const std::string suffix = std::string(kMark) + tail;
  // With a four-digit process number the suffix is 34 bytes, so a limit of 255 leaves 221 for the
  // name.
  const std::size_t room = name_max > suffix.size() ? name_max - suffix.size() : 0;
  std::size_t keep = std::min(name.size(), room);
  // Not through the middle of a UTF-8 character, so the name stays readable.
  if (keep < name.size()) {
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  }
  return std::string(name.substr(0, keep)) + suffix;
}

std::optional<TemporaryOwner> TemporaryNameOwner(std::string_view name) {
  // The last mark counts, as the target's own name may contain one.
  const auto mark = name.rfind(kMark);
  if (mark == std::string_view::npos) return std::nullopt;
  const std::string_view tail = name.substr(mark + kMark.size());
  const auto first = tail.find('-');
  const auto last = tail.rfind('-');
  if (first == std::string_view::npos || first == last) return std::nullopt;
  TemporaryOwner owner;
  std::uint32_t random = 0;
  if (!ParseHex32(tail.substr(0, first), owner.host) ||
      !ParsePid(tail.substr(first + 1, last - first - 1), owner.pid) ||
      !ParseHex32(tail.substr(last + 1), random)) {
    return std::nullopt;
  }
  return owner;
}

std::size_t RemoveDeadTemporaries(const std::string& folder) {
  const int dir_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return 0;
  // On success the stream owns dir_fd and closes it; only when this fails must it be closed by
  // hand.
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(dir_fd));
  if (!dir) {
    close(dir_fd);
    return 0;
  }
  const std::uint32_t host = HostTag();
  std::size_t removed = 0;
  while (const dirent* entry = readdir(dir.get())) {
    const auto owner = TemporaryNameOwner(entry->d_name);
    if (!owner || owner->host != host || Runs(owner->pid)) continue;
    // Only a regular file: a folder or link of that name is someone else's.
    struct stat st {};
    if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    if (unlinkat(dir_fd, entry->d_name, 0) == 0) ++removed;
  }
  return removed;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/a.png" the text before the slash is empty, which would not name the root.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace texcut
