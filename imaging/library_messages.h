#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace texcut {

// What the decoding libraries said while a picture was read, in their
// words, for a caller that reports it as its own warnings rather than let
// each library print on standard error. A decoder given none keeps the
// library's own handlers. Each distinct text is kept once, and only the
// first few: a damaged file can make a library repeat itself for every row.
class LibraryMessages {
 public:
  static constexpr std::size_t kMaxKept = 4;

  // `library` names the speaker ("libpng"), `text` is what it said.
  void Add(std::string_view library, std::string_view text) {
    std::string said = std::string(library) + ": " + std::string(text);
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
    for (const std::string& kept : kept_) {
      if (kept == said) return;
    }
    if (kept_.size() < kMaxKept) {
      kept_.push_back(std::move(said));
    } else {
      ++dropped_;
    }
  }

  bool empty() const { return kept_.empty(); }

  // Everything kept, "; " between texts, and how many more there were.
  std::string Joined() const {
    std::string all;
    for (const std::string& kept : kept_) {
      if (!all.empty()) all += "; ";
      all += kept;
    }
    if (dropped_ > 0) all += " (and " + std::to_string(dropped_) + " more)";
    return all;
  }

 private:
  std::vector<std::string> kept_;
  std::size_t dropped_ = 0;
};

}  // namespace texcut
