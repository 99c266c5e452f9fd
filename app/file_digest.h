#pragma once

#include <optional>
#include <string>

namespace texcut {

// The SHA-256 of a file's bytes as 64 lower-case hex digits (GLib's
// GChecksum); nothing when the file cannot be read, with the reason in
// `error` when given.
std::optional<std::string> Sha256OfFile(const std::string& path, std::string* error = nullptr);

}  // namespace texcut
