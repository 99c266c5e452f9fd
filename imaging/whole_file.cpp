/*
 * Loads an open stream into one caller-owned buffer, sized by fstat before anything is allocated.
 */
#include "imaging/whole_file.h"

#include <sys/stat.h>

#include <new>

namespace texcut {

WholeFile ReadWholeFile(std::FILE* file, std::uint64_t max_bytes) {
  WholeFile whole;
  if (file == nullptr) return whole;
  struct stat st {};
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    return whole;
  }
  // The caller may have moved the position: WebpDecoder::probe has already read 12 bytes.
  if (fseeko(file, 0, SEEK_SET) != 0) return whole;
  const auto length = static_cast<std::size_t>(st.st_size);
  try {
    whole.data = std::make_unique_for_overwrite<std::uint8_t[]>(length);
  } catch (const std::bad_alloc&) {
    return whole;
  }
  whole.size = std::fread(whole.data.get(), 1, length, file);
  // WholeFile's bool tests only data, so a read of nothing must drop the buffer to count as empty.
  if (whole.size == 0) whole.data.reset();
  return whole;
}

}  // namespace texcut
