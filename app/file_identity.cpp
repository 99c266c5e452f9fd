/*
 * Turns each path into text keys and compares two paths by looking for a key in common. The disk
 * is asked again at every comparison, as no keys are kept between calls. FirstClash runs that test
 * over a command's files and words the first hit through ClashMessage.
 */
#include "app/file_identity.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace texcut {

namespace fs = std::filesystem;

namespace {

std::string DeviceAndInode(const char* kind, const struct stat& s) {
  return std::string(kind) + std::to_string(s.st_dev) + ":" + std::to_string(s.st_ino);
}

// Given a null buffer, realpath allocates its result with malloc, so it must go back through
// free().
struct FreeDeleter {
  void operator()(char* p) const { free(p); }
};

}  // namespace

std::vector<std::string> FileKeys(const std::string& path) {
  std::vector<std::string> keys;
  struct stat s {};
  if (stat(path.c_str(), &s) == 0) keys.push_back(DeviceAndInode("file ", s));
  const fs::path p(path);
  const std::string name = p.filename().string();
  // A path ending in '/', '.' or '..' has no entry name, which leaves it the first key or the
  // fallback. For "out/a.png" the folder looked up is "out", for a plain "a.png" it is ".".
  if (!name.empty() && name != "." && name != "..") {
    // The folder by its device and inode, wherever links lead to it.
    const std::string parent = p.has_parent_path() ? p.parent_path().string() : ".";
    std::unique_ptr<char, FreeDeleter> real(realpath(parent.c_str(), nullptr));
    if (real && stat(real.get(), &s) == 0) {
      keys.push_back(DeviceAndInode("entry ", s) + "/" + name);
      return keys;
    }
  }
  if (keys.empty()) {
    // Nothing on the way exists: the spelling, made absolute and tidied.
    std::error_code ec;
    // The error_code overload keeps a failing absolute() from throwing.
    keys.push_back("path " + fs::absolute(p, ec).lexically_normal().string());
  }
  return keys;
}

bool SameFile(const std::string& a, const std::string& b) {
  const std::vector<std::string> ka = FileKeys(a), kb = FileKeys(b);
  for (const std::string& x : ka) {
    for (const std::string& y : kb) {
      if (x == y) return true;
    }
  }
  return false;
}

std::string ClashMessage(const NamedFile& written, const NamedFile& other) {
  std::string text = written.role + " '" + written.path + "' is also " + other.role;
  if (other.path != written.path) text += " '" + other.path + "'";
  return text;
}

std::optional<std::string> FirstClash(const std::vector<NamedFile>& reads,
                                      const std::vector<NamedFile>& writes) {
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (writes[i].path.empty()) continue;
    for (const NamedFile& r : reads) {
      if (!r.path.empty() && SameFile(writes[i].path, r.path)) return ClashMessage(writes[i], r);
    }
    // Looking back only at earlier writes meets each pair once: with outputs a, b, a the third is
    // matched against the first.
    for (std::size_t j = 0; j < i; ++j) {
      if (!writes[j].path.empty() && SameFile(writes[i].path, writes[j].path)) {
        return ClashMessage(writes[i], writes[j]);
      }
    }
  }
  return std::nullopt;
}

}  // namespace texcut
