#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace texcut::cli {

inline constexpr const char* kProgram = "texcut-cli";

// The command line split into operands and options with their values.
struct Arguments {
  std::vector<std::string> operands;
  std::map<std::string, std::string> options;
};

// Splits `args`; on a wrong option prints why and sets `code`.
std::optional<Arguments> Split(const std::vector<std::string>& args, std::ostream& err, int& code);

// Prints "texcut-cli: MESSAGE" and the hint to --help; returns the usage exit code.
int UsageError(std::ostream& err, const std::string& message);
// Prints "texcut-cli: MESSAGE"; returns the failure exit code.
int Failure(std::ostream& err, const std::string& message);
// Says why when the file cannot even be opened; the loader only says no.
bool CheckReadable(const std::string& path, std::ostream& err);

std::optional<std::int32_t> ParseInt(std::string_view text);

// A texture size "WxH", each side 1 to `max`; nothing otherwise.
std::optional<std::pair<std::int32_t, std::int32_t>> ParseTextureSize(std::string_view text,
                                                                      std::int32_t max);
// The usage error for a texture size ParseTextureSize refused.
int TextureSizeError(std::ostream& err, const std::string& text, std::int32_t max);

}  // namespace texcut::cli
