#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace texcut::test {

// Files that are not regular files: what no writer may replace.
struct SpecialFile {
  mode_t type;       // S_IFDIR, S_IFIFO, S_IFSOCK or S_IFCHR
  const char* name;  // as the messages call it
};
inline constexpr SpecialFile kSpecialFiles[] = {
    {S_IFDIR, "a folder"}, {S_IFIFO, "a FIFO"}, {S_IFSOCK, "a socket"}, {S_IFCHR, "a device"}};

// Makes one of `type` at `path` (a device node like /dev/null's). False when
// the process may not make a device node; any other failure fails the test.
inline bool MakeSpecialFile(mode_t type, const std::string& path) {
  bool made = false;
  if (type == S_IFDIR) {
    made = mkdir(path.c_str(), 0755) == 0;
  } else if (type == S_IFIFO) {
    made = mkfifo(path.c_str(), 0644) == 0;
  } else if (type == S_IFCHR) {
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return false;
    made = true;
  } else if (type == S_IFSOCK) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd >= 0 && path.size() < sizeof address.sun_path) {
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    if (fd >= 0) close(fd);
  }
  EXPECT_TRUE(made) << "can't make a file of type " << std::oct << type << " at " << path;
  return made;
}

}  // namespace texcut::test
