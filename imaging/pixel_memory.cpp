/*
 * Provides zeroed memory, from the heap below 1 MiB and from an anonymous mapping at or above it;
 * `mapped_` records which, so that Release() gives the block back the same way.
 */
#include "imaging/pixel_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <utility>

namespace texcut {

namespace {
// Below this a plain zeroed heap block is cheaper than a mapping of its own.
constexpr std::size_t kMapThreshold = std::size_t{1} << 20;
}  // namespace

PixelMemory PixelMemory::Allocate(std::size_t bytes) {
  PixelMemory block;
  if (bytes == 0) bytes = 1;  // a valid address even for an empty picture
  if (bytes >= kMapThreshold) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, not as null.
    if (p == MAP_FAILED) return block;
    // Only a hint: the mapping works with ordinary pages too, so the result is ignored.
    madvise(p, bytes, MADV_HUGEPAGE);
    block.data_ = static_cast<std::uint8_t*>(p);
    block.mapped_ = true;
  } else {
    block.data_ = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    if (block.data_ == nullptr) return block;
  }
  // munmap needs this length later; a request for 0 bytes records 1.
  block.size_ = bytes;
  return block;
}

PixelMemory::PixelMemory(PixelMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

PixelMemory& PixelMemory::operator=(PixelMemory&& other) noexcept {
  // Without this test a self-move would free the very block it should keep.
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

PixelMemory::~PixelMemory() { Release(); }

void PixelMemory::Release() {
  if (data_ == nullptr) return;
  if (mapped_) {
    munmap(data_, size_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
}

}  // namespace texcut
