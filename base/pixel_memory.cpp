#include "base/pixel_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace texcut {

namespace {
// Below this a plain zeroed heap block is cheaper than a mapping of its own.
constexpr std::size_t kMapThreshold = std::size_t{1} << 20;
// Huge pages on x86-64; a mapping only gets them on this alignment.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// An anonymous mapping of `bytes` starting on a huge page boundary (for
// blocks of at least one huge page), or nullptr. The kernel places mappings
// on 4 KiB boundaries only, which would leave the head and tail of a block
// to small pages; so a huge page more is mapped and the slack cut off.
std::uint8_t* MapAligned(std::size_t bytes) {
  const std::size_t slack = bytes >= kHugePage ? kHugePage : 0;
  void* p = mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                 -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* const raw = static_cast<std::uint8_t*>(p);
  if (slack == 0) return raw;
  const auto address = reinterpret_cast<std::uintptr_t>(raw);
  const std::size_t head = (kHugePage - address % kHugePage) % kHugePage;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t end = (head + bytes + page - 1) / page * page;  // of what is kept
  if (head != 0) munmap(raw, head);
  if (end < bytes + slack) munmap(raw + end, bytes + slack - end);
  return raw + head;
}
}  // namespace

PixelMemory PixelMemory::Allocate(std::size_t bytes) {
  PixelMemory block;
  if (bytes == 0) bytes = 1;  // a valid address even for an empty picture
  if (bytes >= kMapThreshold) {
    std::uint8_t* p = MapAligned(bytes);
    if (p == nullptr) return block;
    madvise(p, bytes, MADV_HUGEPAGE);
    block.data_ = p;
    block.mapped_ = true;
  } else {
    block.data_ = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    if (block.data_ == nullptr) return block;
  }
  block.size_ = bytes;
  return block;
}

void PixelMemory::Prefault(std::size_t offset, std::size_t length) {
  if (!mapped_ || offset >= size_) return;
  if (length > size_ - offset) length = size_ - offset;
  // madvise wants a page-aligned start.
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t start = offset / page * page;
#ifdef MADV_POPULATE_WRITE
  // A few huge pages per call: the kernel holds the address space's lock for
  // the whole of one call, and fresh memory can take long to come in (on a
  // virtual machine that has not touched it yet, hundreds of milliseconds
  // for a photo), while another thread's munmap would wait for it.
  constexpr std::size_t kStep = 2 * kHugePage;
  const std::size_t end = offset + length;
  for (std::size_t at = start; at < end; at += kStep) {
    // Fails harmlessly (EINVAL) on kernels older than 5.14: the pages then
    // come in on first touch as before.
    if (madvise(data_ + at, std::min(kStep, end - at), MADV_POPULATE_WRITE) != 0) return;
  }
#endif
}

PixelMemory::PixelMemory(PixelMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

PixelMemory& PixelMemory::operator=(PixelMemory&& other) noexcept {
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
