// The order in which the atomic file hands its work to the disk, seen
// through the calls it makes: this program's own fdatasync, fsync and
// rename stand in front of the C library's and note each call.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "saving/atomic_file.h"
#include "tests/support/test_support.h"

namespace {

struct Call {
  std::string what;  // "fdatasync", "fsync" or "rename"
  std::string path;  // the file synced, or the name renamed to
  bool operator==(const Call&) const = default;
};
void PrintTo(const Call& c, std::ostream* os) { *os << c.what << "(" << c.path << ")"; }

// Only while a test looks, so that nothing else's calls mix in.
struct Calls {
  std::mutex mutex;
  bool noting = false;
  std::vector<Call> list;
};
Calls& Noted() {
  static Calls calls;
  return calls;
}

void Note(const char* what, std::string path) {
  Calls& calls = Noted();
  std::lock_guard lock(calls.mutex);
  if (calls.noting) calls.list.push_back({what, std::move(path)});
}

std::string PathOfFd(int fd) {
  char link[64], target[PATH_MAX + 1];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, PATH_MAX);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?";
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fdatasync(int fd) {
  Note("fdatasync", PathOfFd(fd));
  static const auto next = Next<int (*)(int)>("fdatasync");
  return next(fd);
}

extern "C" int fsync(int fd) {
  Note("fsync", PathOfFd(fd));
  static const auto next = Next<int (*)(int)>("fsync");
  return next(fd);
}

extern "C" int rename(const char* from, const char* to) {
  Note("rename", to);
  static const auto next = Next<int (*)(const char*, const char*)>("rename");
  return next(from, to);
}

namespace texcut {
namespace {

namespace fs = std::filesystem;

// New files as replaced ones: the data is on the disk before the name
// points at it, and the folder's new entry after, so that a crash never
// leaves an empty file that a resumed batch would take as done.
TEST(AtomicFile, DataReachesTheDiskBeforeTheNameAndTheNameAfter) {
  for (const bool replacing : {false, true}) {
    test::TempDir dir;
    const std::string folder = fs::canonical(dir.path()).string();
    const std::string target = folder + "/out.png";
    if (replacing) test::WriteFileBytes(target, {1, 2});
    AtomicFile file;
    ASSERT_TRUE(file.Open(target.c_str())) << file.error();
    std::string temp;
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.path() != target) temp = e.path().string();
    }
    ASSERT_FALSE(temp.empty());
    ASSERT_TRUE(file.Write("data", 4));
    {
      std::lock_guard lock(Noted().mutex);
      Noted().noting = true;
      Noted().list.clear();
    }
    ASSERT_TRUE(file.Commit()) << file.error();
    std::lock_guard lock(Noted().mutex);
    Noted().noting = false;
    const std::vector<Call> expected = {
        {"fdatasync", temp}, {"rename", target}, {"fsync", folder}};
    EXPECT_EQ(Noted().list, expected) << (replacing ? "replacing" : "new");
  }
}

}  // namespace
}  // namespace texcut
