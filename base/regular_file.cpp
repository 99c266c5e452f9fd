/*
 * Opens a path read-only and keeps the descriptor only if it turns out to be a regular file. A
 * failed Open returns an object whose fd_ is still -1, with the reason in error_. One object at a
 * time owns a descriptor: moves and ReleaseToStdio leave -1 behind, which the destructor skips.
 */
#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace texcut {

RegularFile::~RegularFile() {
  if (fd_ >= 0) close(fd_);
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), error_(std::move(other.error_)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    error_ = std::move(other.error_);
  }
  return *this;
}

RegularFile RegularFile::Open(const char* path) {
  RegularFile file;
  if (path == nullptr || *path == '\0') {
    file.error_ = std::strerror(ENOENT);
    return file;
  }
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    file.error_ = std::strerror(errno);
    return file;
  }
  struct stat st {};
  // Tested on the open descriptor rather than the path, so what is checked is what gets read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    file.error_ = kNotRegular;
    return file;
  }
  // Reads of a regular file never wait anyway; the flag only kept the open
  // from doing so.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file.fd_ = fd;
  file.size_ = static_cast<std::uint64_t>(st.st_size);
  return file;
}

std::FILE* RegularFile::ReleaseToStdio() {
  if (fd_ < 0) return nullptr;
  std::FILE* stream = fdopen(fd_, "rb");
  // A failed fdopen leaves the descriptor open, and fd_ is about to forget it.
  if (stream == nullptr) close(fd_);
  fd_ = -1;
  return stream;
}

}  // namespace texcut
