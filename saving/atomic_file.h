#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace texcut {

// A file that appears whole or not at all. Open() makes a temporary file
// beside the target; Commit() renames it over the target once every byte is
// written. When it replaces an existing file, the new contents reach the disk
// before the rename, so a crash cannot leave an empty file where the old one
// was; a new file needs no such wait. A file that is never committed is
// removed when the object goes, leaving any existing target untouched.
//
// Every step returns false on failure; error() then says why (with the
// system's reason), and errno keeps that reason, also through the destructor,
// for callers that only see a failed result.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file, with mode 0666 so that the user's umask
  // decides the permissions, as for any new file.
  bool Open(const char* target);
  // Writes every byte or fails; a short write is not success.
  bool Write(const void* data, std::size_t size);
  // Makes the file the target. The object is closed afterwards either way.
  bool Commit();

  bool is_open() const { return fd_ >= 0; }
  // Whether the target existed when the file was opened.
  bool replacing() const { return replacing_; }
  const std::string& error() const { return error_; }

 private:
  // Records `what` with the reason errno gives, leaving errno as it was.
  bool Fail(const std::string& what);
  // Removes the temporary file, keeping errno.
  void Discard();

  int fd_ = -1;
  bool replacing_ = false;
  std::string target_;
  std::string temp_path_;
  std::string error_;
  off_t written_ = 0;
  off_t flushed_ = 0;  // bytes already handed on to the disk
};

}  // namespace texcut
