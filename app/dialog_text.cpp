/*
 * Converts between the program's own dialog strings and what a GTK dialog takes: filter lists,
 * case-blind globs, default file paths and captions. Each function is a single pass over its input
 * and shares no state with the others.
 */
#include "app/dialog_text.h"

#include <cctype>

namespace texcut {

std::vector<FileFilterText> ParseRequesterPattern(std::string_view pattern) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t bar = pattern.find('|', start);
    fields.push_back(pattern.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }

  std::vector<FileFilterText> filters;
  // Fields are taken in pairs, so an unpaired last one is never reached: "A|*.a|B" gives just A.
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    FileFilterText filter{std::string(fields[i]), {}};
    std::string_view list = fields[i + 1];
    while (true) {
      const std::size_t semicolon = list.find(';');
      const std::string_view one = list.substr(0, semicolon);
      if (!one.empty()) filter.patterns.emplace_back(one);
      if (semicolon == std::string_view::npos) break;
      list.remove_prefix(semicolon + 1);
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

std::string CaseInsensitivePattern(std::string_view pattern) {
  std::string out;
  // A letter grows to four characters, which makes this the worst case.
  out.reserve(pattern.size() * 4);
  bool in_brackets = false;
  for (const char c : pattern) {
    const auto u = static_cast<unsigned char>(c);
    if (in_brackets) {
      out += c;
      if (c == ']') in_brackets = false;
    } else if (c == '[') {
      out += c;
      // If no ']' follows, the rest of the pattern is copied unchanged.
      in_brackets = true;
    } else if (u < 0x80 && std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

bool IsValidFileName(std::string_view name) {
  if (name.empty()) return false;
  constexpr std::string_view kForbidden = "\"*/:<>?\\|";
  for (const char c : name) {
    // The cast keeps UTF-8 bytes of 128 and up from turning negative where char is signed, which
    // would count them as control characters.
    if (static_cast<unsigned char>(c) < 32 || kForbidden.find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

DefaultFileParts SplitDefaultFile(std::string_view default_file) {
  DefaultFileParts parts;
  std::string_view name = default_file;
  const std::size_t slash = default_file.rfind('/');
  if (slash != std::string_view::npos) {
    parts.folder = slash == 0 ? "/" : std::string(default_file.substr(0, slash));
    name = default_file.substr(slash + 1);
  }
  // "dir/" leaves an empty name, which is invalid, so just the folder is filled.
  if (IsValidFileName(name)) parts.name = std::string(name);
  return parts;
}

std::string MnemonicCaption(std::string_view caption) {
  std::string out;
  out.reserve(caption.size() + 4);
  for (std::size_t i = 0; i < caption.size(); ++i) {
    const char c = caption[i];
    if (c == '_') {
      out += "__";
    } else if (c != '&') {
      out += c;
    } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
      out += '&';
      // Skips the second '&' so that it cannot start a mnemonic: "&&&Ok" becomes "&_Ok".
      ++i;
    } else if (i + 1 < caption.size() && caption[i + 1] != '_') {
      // GTK cannot underline an underscore; "&_" keeps just the underscore.
      out += '_';
    }
  }
  return out;
}

}  // namespace texcut
