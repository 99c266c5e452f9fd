// The corner-file reader: the bytes as a corner file, read from a file as
// `extract --job` reads one. A cut it takes must come back the same cut when
// written and read again.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

#include "app/corner_file.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  texcut::fuzz::InputFile input(data, size);
  if (!input) return 0;
  const auto loaded = texcut::LoadCornerFile(input.path());
  const auto* cut = std::get_if<texcut::LoadedCornerFile>(&loaded);
  if (cut == nullptr) return 0;
  std::string text;
  try {
    text = texcut::FormatCornerFile(cut->file);
  } catch (const std::invalid_argument&) {
    return 0;  // a name that is not UTF-8, which JSON cannot hold
  }
  const auto again = texcut::ParseCornerFile(text);
  const auto* back = std::get_if<texcut::LoadedCornerFile>(&again);
  if (back == nullptr || !(back->file == cut->file)) __builtin_trap();
  return 0;
}
