#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace texcut {

// A file opened for reading only when it is a regular file. The open itself
// never waits: a FIFO without a writer or a device would otherwise block
// it, or hand a loader bytes without end.
class RegularFile {
 public:
  RegularFile() = default;
  ~RegularFile();
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  // The file, or an empty object with the reason (the system's, or
  // kNotRegular).
  static RegularFile Open(const char* path);

  explicit operator bool() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The size it had when opened.
  std::uint64_t size() const { return size_; }
  const std::string& error() const { return error_; }

  // Hands the descriptor over to a stdio stream ("rb"); nullptr when there
  // is none or stdio refuses it (the descriptor is closed then).
  std::FILE* ReleaseToStdio();

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string error_;
};

// Why a FIFO, device, socket or folder is refused.
inline constexpr char kNotRegular[] = "not a regular file";

}  // namespace texcut
