#pragma once

#include <cstddef>
#include <cstdint>

namespace texcut {

// A zero-filled block for picture-sized data. Large blocks come straight from
// the kernel (already zeroed, advised for huge pages) because filling a big
// fresh buffer in 4 KiB page faults costs far more than the work done on it.
class PixelMemory {
 public:
  PixelMemory() = default;
  // Returns an empty block (data() == nullptr) when the memory is not there.
  static PixelMemory Allocate(std::size_t bytes);

  PixelMemory(PixelMemory&& other) noexcept;
  PixelMemory& operator=(PixelMemory&& other) noexcept;
  PixelMemory(const PixelMemory&) = delete;
  PixelMemory& operator=(const PixelMemory&) = delete;
  ~PixelMemory();

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

  // Has the kernel back [offset, offset + length) with writable pages now,
  // keeping whatever is written there already, so that the first writes to
  // them later cost no page faults. Safe while another thread writes to the
  // same range; does nothing for small blocks or where the kernel cannot.
  void Prefault(std::size_t offset, std::size_t length);

 private:
  void Release();

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
};

}  // namespace texcut
