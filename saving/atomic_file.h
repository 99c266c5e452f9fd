#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace texcut {

// Why `target` may not be replaced: "can't write 'T': it is a FIFO, not a
// regular file" where something other than a regular file or a symlink is
// there; nothing otherwise. AtomicFile::Open refuses the same.
std::optional<std::string> UnreplaceableTarget(const std::string& target);

// A file that appears whole or not at all. Open() makes a temporary file
// beside the target (named as saving/temporary_name.h says); Commit() renames
// it over the target once every byte is written. The new contents reach the
// disk before the rename, and the rename itself after it, so that a crash
// leaves the old file or the whole new one, never an empty or partial file
// in its place. A file that is never committed is removed when the object
// goes, leaving any existing target untouched.
//
// Only a regular file is replaced, or a symbolic link (the link itself, not
// what it points to); a folder, device, FIFO or socket is refused. A
// replaced file keeps its permission bits, and its owner where the process
// may give it.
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

  // Creates the temporary file: with mode 0666, so that the user's umask
  // decides the permissions as for any new file, or with those of the file
  // it replaces.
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
  std::string folder_;
  std::string temp_path_;
  std::string error_;
  off_t written_ = 0;
  off_t flushed_ = 0;  // bytes already handed on to the disk
};

}  // namespace texcut
