#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace texcut {

// Text handling of the GTK dialogs, kept apart from GTK so it can be tested
// without a display.

// One filter of a file requester: its name and its glob patterns.
struct FileFilterText {
  std::string name;
  std::vector<std::string> patterns;

  friend bool operator==(const FileFilterText&, const FileFilterText&) = default;
};

// "Images|*.jpg;*.png|All|*" -> {"Images", {"*.jpg", "*.png"}}, {"All", {"*"}}.
// A trailing name without patterns is dropped; empty patterns are skipped.
std::vector<FileFilterText> ParseRequesterPattern(std::string_view pattern);

// A glob that matches regardless of case for a case-sensitive matcher:
// "*.jpg" -> "*.[jJ][pP][gG]". Bracket expressions are kept as given.
std::string CaseInsensitivePattern(std::string_view pattern);

// Not empty, no control characters (0..31) and none of " * / : < > ? \ |.
bool IsValidFileName(std::string_view name);

// A requester's default file split at its last '/': the folder to start in
// ("" when there is no '/', "/" for a file right under the root) and the name
// for the name field ("" unless it is a valid file name).
struct DefaultFileParts {
  std::string folder;
  std::string name;

  friend bool operator==(const DefaultFileParts&, const DefaultFileParts&) = default;
};
DefaultFileParts SplitDefaultFile(std::string_view default_file);

// A caption with '&' mnemonics in GTK's form: "&Ok" -> "_Ok", "&&" -> "&",
// "_" -> "__". A lone '&' at the end is dropped.
std::string MnemonicCaption(std::string_view caption);

}  // namespace texcut
