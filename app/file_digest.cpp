#include "app/file_digest.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "base/regular_file.h"

namespace texcut {

namespace {

struct ChecksumFree {
  void operator()(GChecksum* c) const { g_checksum_free(c); }
};

}  // namespace

std::optional<std::string> Sha256OfFile(const std::string& path, std::string* error) {
  // A device or FIFO has no end to hash, and only a regular file is a
  // picture anyway.
  const RegularFile file = RegularFile::Open(path.c_str());
  auto fail = [&](const char* what, const std::string& why) -> std::optional<std::string> {
    if (error) *error = std::string("can't ") + what + " '" + path + "': " + why;
    return std::nullopt;
  };
  if (!file) return fail("open", file.error());
  std::unique_ptr<GChecksum, ChecksumFree> sum(g_checksum_new(G_CHECKSUM_SHA256));
  std::vector<guchar> buffer(1 << 20);
  // No more than the file held when opened: one still being written does
  // not keep the hash going.
  for (std::uint64_t left = file.size(); left > 0;) {
    const ssize_t n = read(file.fd(), buffer.data(), std::min<std::uint64_t>(left, buffer.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("read", std::strerror(errno));
    if (n == 0) break;
    g_checksum_update(sum.get(), buffer.data(), n);
    left -= static_cast<std::uint64_t>(n);
  }
  return std::string(g_checksum_get_string(sum.get()));
}

}  // namespace texcut
