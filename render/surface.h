#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/pixel_memory.h"
#include "base/surface_view.h"
#include "base/geometry.h"
#include "render/pixel_format.h"

namespace texcut {

// The stored value of the pixel at `p`, `bytes_per_pixel` (2, 3 or 4) long.
inline std::uint32_t LoadPixel(const std::uint8_t* p, int bytes_per_pixel) {
  switch (bytes_per_pixel) {
    case 2: return p[0] | std::uint32_t{p[1]} << 8;
    case 3: return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
    default: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// An off-screen pixel buffer in one pixel format: rows top to bottom, `pitch`
// bytes apart. Stands in for the display adapter's surfaces: the display
// surface, sprites and textures are all Surfaces.
class Surface {
 public:
  // A zero-filled (black) surface, or nullptr when the size is not positive
  // or the memory is not there.
  static std::unique_ptr<Surface> Create(std::int32_t width, std::int32_t height,
                                         PixelFormat format);

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  PixelFormat format() const { return format_; }
  std::ptrdiff_t pitch() const { return pitch_; }
  Rect bounds() const { return {0, 0, width_, height_}; }

  // Writable access moves version() on: every write to the pixels comes
  // through here (WriteRaw, FillRaw, CopyFrom... too). Either access first
  // carries out a whole-surface fill still owed (see FillRaw).
  std::uint8_t* data() {
    Settle();
    Touch();
    return memory_.data();
  }
  const std::uint8_t* data() const {
    Settle();
    return memory_.data();
  }
  // For a caller about to write every pixel of every row: a whole-surface
  // fill still owed is dropped instead of carried out.
  std::uint8_t* OverwriteAll() {
    fill_owed_.store(false, std::memory_order_relaxed);
    Touch();
    return memory_.data();
  }
  std::uint8_t* row(std::int32_t y) { return data() + y * pitch_; }
  const std::uint8_t* row(std::int32_t y) const { return data() + y * pitch_; }

  // Stored values; no clipping, the caller keeps (x, y) inside.
  std::uint32_t ReadRaw(std::int32_t x, std::int32_t y) const;
  void WriteRaw(std::int32_t x, std::int32_t y, std::uint32_t value);

  // Colours, clipped: outside the surface GetPixel gives kInvalidColor and
  // SetPixel does nothing.
  ColorRef GetPixel(std::int32_t x, std::int32_t y) const;
  void SetPixel(std::int32_t x, std::int32_t y, ColorRef color);

  // Fills the part of `area` inside the surface with a stored value.
  void FillRaw(const Rect& area, std::uint32_t value);
  // Fills the whole surface, but only when the pixels are next accessed
  // (data(), row() and all that use them), so that a whole overwrite right
  // after it (OverwriteAll) costs no fill at all. A pointer taken from data()
  // before and written through after would be overwritten by the fill: only
  // for surfaces with no such pointer out.
  void FillLater(std::uint32_t value);
  void FillRaw(std::uint32_t value) { FillRaw(bounds(), value); }

  // Copies `from` of `source` (same pixel format) to (x, y), clipped to both
  // surfaces. False, with nothing copied, when the formats differ.
  bool CopyFrom(const Surface& source, const Rect& from, std::int32_t x, std::int32_t y);

  // Read access for the writers.
  SurfaceView View() const;

  // The source colour key: pixels of this stored value are transparent when
  // the surface is drawn or used as a texture with keying on.
  void set_color_key(std::uint32_t raw) { color_key_ = raw; has_color_key_ = true; }
  bool has_color_key() const { return has_color_key_; }
  std::uint32_t color_key() const { return color_key_; }

  // Losing and restoring contents, as a display adapter may when the session
  // is locked. A lost surface's pixels are undefined until written again.
  bool lost() const { return lost_; }
  void Lose();
  void Restore() {
    Touch();
    lost_ = false;
  }

  // Changes whenever the pixels may have: each writable access (data(),
  // row()) and Restore move it on. No two surfaces of the process, alive or
  // gone, ever show the same value, so a surface made where another was freed
  // is never taken for it. A pointer from data() kept and written through
  // later changes the pixels without moving it: take the pointer again.
  std::uint64_t version() const { return version_.load(std::memory_order_relaxed); }

 private:
  struct Key {};

 public:
  Surface(Key, std::int32_t width, std::int32_t height, PixelFormat format, std::ptrdiff_t pitch,
          PixelMemory memory)
      : width_(width), height_(height), format_(format), pitch_(pitch), memory_(std::move(memory)) {}

 private:
  std::int32_t width_;
  std::int32_t height_;
  PixelFormat format_;
  std::ptrdiff_t pitch_;
  // Versions come in blocks of 2^32, a fresh block per surface and whenever
  // one runs out; the process counts blocks.
  static constexpr std::uint64_t kVersionBlock = std::uint64_t{1} << 32;
  static std::uint64_t NewVersionBlock() {
    static std::atomic<std::uint64_t> blocks{0};
    return (blocks.fetch_add(1, std::memory_order_relaxed) + 1) * kVersionBlock;
  }
  // Load and store rather than an atomic add: writers on two threads may
  // lose a step between them, but the value still leaves what it was before
  // either wrote, which is all a reader compares against, at the price of a
  // plain move.
  void Touch() {
    std::uint64_t v = version_.load(std::memory_order_relaxed) + 1;
    if (v % kVersionBlock == 0) v = NewVersionBlock();
    version_.store(v, std::memory_order_relaxed);
  }

  // Carries out an owed fill; safe when the first accesses after FillRaw
  // come from several threads at once.
  void Settle() const {
    if (fill_owed_.load(std::memory_order_acquire)) SettleOwedFill();
  }
  void SettleOwedFill() const;
  void FillNow(const Rect& area, std::uint32_t value);

  PixelMemory memory_;
  std::atomic<std::uint64_t> version_{NewVersionBlock()};
  mutable std::atomic<bool> fill_owed_{false};
  mutable std::mutex fill_mutex_;
  std::uint32_t owed_value_ = 0;
  bool lost_ = false;
  bool has_color_key_ = false;
  std::uint32_t color_key_ = 0;
};

}  // namespace texcut
