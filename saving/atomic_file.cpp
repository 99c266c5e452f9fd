#include "saving/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>

namespace texcut {

namespace {

// When replacing a file, written data is handed on to the disk in parts this
// large as the file grows, so the final sync has little left to wait for.
constexpr off_t kWritebackBytes = off_t{1} << 19;

// A new file beside `path` that nobody else can have open.
int CreateTemporaryBeside(const std::string& path, std::string& temp_path) {
  std::random_device entropy;
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp_path = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(entropy());
    const int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Fail(const std::string& what) {
  const int saved = errno;
  error_ = what + ": " + std::strerror(saved);
  errno = saved;
  return false;
}

void AtomicFile::Discard() {
  const int saved = errno;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) unlink(temp_path_.c_str());
  temp_path_.clear();
  errno = saved;
}

bool AtomicFile::Open(const char* target) {
  Discard();
  error_.clear();
  written_ = flushed_ = 0;
  if (target == nullptr || *target == '\0') {
    errno = ENOENT;
    return Fail("no file name given");
  }
  target_ = target;
  struct stat existing {};
  replacing_ = lstat(target_.c_str(), &existing) == 0;
  fd_ = CreateTemporaryBeside(target_, temp_path_);
  if (fd_ < 0) {
    temp_path_.clear();  // not ours to remove
    return Fail("can't create a file beside '" + target_ + "'");
  }
  return true;
}

bool AtomicFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    return Fail("can't write '" + target_ + "'");
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(fd_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return Fail("can't write '" + target_ + "'");
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
    written_ += n;
  }
  if (replacing_ && written_ - flushed_ >= kWritebackBytes) {
    sync_file_range(fd_, flushed_, written_ - flushed_, SYNC_FILE_RANGE_WRITE);
    flushed_ = written_;
  }
  return true;
}

bool AtomicFile::Commit() {
  if (fd_ < 0) {
    errno = EBADF;
    return Fail("can't write '" + target_ + "'");
  }
  const int fd = std::exchange(fd_, -1);
  bool ok = !replacing_ || fdatasync(fd) == 0 || Fail("can't write '" + target_ + "' to disk");
  const int sync_errno = errno;
  if (close(fd) != 0 && ok) {
    ok = Fail("can't write '" + target_ + "'");
  } else if (!ok) {
    errno = sync_errno;  // the first failure is the one to tell
  }
  ok = ok && (rename(temp_path_.c_str(), target_.c_str()) == 0 ||
              Fail("can't put the new file in place of '" + target_ + "'"));
  if (ok) temp_path_.clear();  // it is the target now
  Discard();
  return ok;
}

}  // namespace texcut
