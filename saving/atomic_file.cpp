#include "saving/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "saving/temporary_name.h"

namespace texcut {

namespace {

// Written data is handed on to the disk in parts this large as the file
// grows, so the final sync has little left to wait for.
constexpr off_t kWritebackBytes = off_t{1} << 19;

// A new file beside `target` that nobody else can have open, in `folder`.
int CreateTemporaryBeside(const std::string& target, const std::string& folder,
                          std::string& temp_path) {
  const auto slash = target.rfind('/');
  const std::string prefix = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  const long name_max = pathconf(folder.c_str(), _PC_NAME_MAX);
  const TemporaryOwner owner{HostTag(), getpid()};
  std::random_device entropy;
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp_path = prefix + TemporaryName(name, owner, entropy(),
                                       name_max > 0 ? static_cast<std::size_t>(name_max) : NAME_MAX);
    const int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// What the file at `st` is when it is not one to replace; nullptr when it is.
const char* RefusedKind(const struct stat& st) {
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return nullptr;
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "a special file";
}

std::string Unreplaceable(const std::string& target, const char* kind) {
  return "can't write '" + target + "': it is " + kind + ", not a regular file";
}

// Makes the rename just done durable. Best effort: the new file's data is
// on the disk already, so at worst a crash brings back the old name's file.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

std::optional<std::string> UnreplaceableTarget(const std::string& target) {
  struct stat existing {};
  if (lstat(target.c_str(), &existing) != 0) return std::nullopt;
  if (const char* kind = RefusedKind(existing)) return Unreplaceable(target, kind);
  return std::nullopt;
}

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
  folder_ = FolderOf(target_);
  struct stat existing {};
  replacing_ = lstat(target_.c_str(), &existing) == 0;
  if (const char* kind = replacing_ ? RefusedKind(existing) : nullptr) {
    // A rename would put a regular file in place of a device or FIFO (or
    // fail on a folder only once everything is written).
    errno = S_ISDIR(existing.st_mode) ? EISDIR : EEXIST;
    error_ = Unreplaceable(target_, kind);
    return false;
  }
  fd_ = CreateTemporaryBeside(target_, folder_, temp_path_);
  if (fd_ < 0) {
    temp_path_.clear();  // not ours to remove
    return Fail("can't create a file beside '" + target_ + "'");
  }
  if (replacing_ && S_ISREG(existing.st_mode)) {
    // The owner first: a change of owner may clear mode bits. Either may be
    // refused (another user's file, a file system without modes); the file
    // is written all the same.
    if (fchown(fd_, existing.st_uid, existing.st_gid) != 0) {
    }
    if (fchmod(fd_, existing.st_mode & 0777) != 0) {
    }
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
  if (written_ - flushed_ >= kWritebackBytes) {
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
  // A new file too: a batch that resumes after a crash skips an output
  // newer than its job, so an empty one must never appear.
  bool ok = fdatasync(fd) == 0 || Fail("can't write '" + target_ + "' to disk");
  const int sync_errno = errno;
  if (close(fd) != 0 && ok) {
    ok = Fail("can't write '" + target_ + "'");
  } else if (!ok) {
    errno = sync_errno;  // the first failure is the one to tell
  }
  ok = ok && (rename(temp_path_.c_str(), target_.c_str()) == 0 ||
              Fail("can't put the new file in place of '" + target_ + "'"));
  if (ok) {
    temp_path_.clear();  // it is the target now
    SyncFolder(folder_);
  }
  Discard();
  return ok;
}

}  // namespace texcut
