/*
 * Streams a file through a GLib SHA-256 checksum in 1 MiB blocks, so memory use stays the same
 * however large the file is, while two small owning types release the descriptor and the checksum
 * on each return path.
 */
#include "app/file_digest.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace texcut {

namespace {

struct ChecksumFree {
  void operator()(GChecksum* c) const { g_checksum_free(c); }
};

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

std::optional<std::string> Sha256OfFile(const std::string& path, std::string* error) {
  Fd file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  auto fail = [&](const char* what) -> std::optional<std::string> {
    if (error) *error = std::string("can't ") + what + " '" + path + "': " + std::strerror(errno);
    return std::nullopt;
  };
  if (file.fd < 0) return fail("open");
  std::unique_ptr<GChecksum, ChecksumFree> sum(g_checksum_new(G_CHECKSUM_SHA256));
  std::vector<guchar> buffer(1 << 20);
  for (;;) {
    const ssize_t n = read(file.fd, buffer.data(), buffer.size());
    // A signal can interrupt read before any data arrives; that is no failure, so the block is
    // asked for again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("read");
    if (n == 0) break;
    g_checksum_update(sum.get(), buffer.data(), n);
  }
  // The text belongs to the checksum, so it is copied before sum frees it.
  return std::string(g_checksum_get_string(sum.get()));
}

}  // namespace texcut
