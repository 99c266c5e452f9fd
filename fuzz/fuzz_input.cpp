#include "fuzz/fuzz_input.h"

#include <sys/mman.h>
#include <unistd.h>

namespace texcut::fuzz {

InputFile::InputFile(const std::uint8_t* data, std::size_t size) {
  fd_ = memfd_create("fuzz-input", MFD_CLOEXEC);
  if (fd_ < 0) return;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd_, data + done, size - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
  if (lseek(fd_, 0, SEEK_SET) != 0) return;
  path_ = "/proc/self/fd/" + std::to_string(fd_);
  // A stream of its own, so that closing it leaves the path usable.
  const int copy = dup(fd_);
  if (copy < 0) return;
  stream_.reset(fdopen(copy, "rb"));
  if (!stream_) close(copy);
}

InputFile::~InputFile() {
  stream_.reset();
  if (fd_ >= 0) close(fd_);
}

}  // namespace texcut::fuzz
