#include "render/surface.h"

#include <cstring>

namespace texcut {

std::unique_ptr<Surface> Surface::Create(std::int32_t width, std::int32_t height,
                                         PixelFormat format) {
  if (width <= 0 || height <= 0) return nullptr;
  // Rows start on 4-byte boundaries, as display memory rows do.
  const std::ptrdiff_t pitch =
      (static_cast<std::ptrdiff_t>(width) * format.bytes_per_pixel() + 3) & ~std::ptrdiff_t{3};
  PixelMemory memory = PixelMemory::Allocate(static_cast<std::size_t>(pitch) * height);
  if (!memory) return nullptr;
  return std::make_unique<Surface>(Key{}, width, height, format, pitch, std::move(memory));
}

std::uint32_t Surface::ReadRaw(std::int32_t x, std::int32_t y) const {
  const int bpp = format_.bytes_per_pixel();
  return LoadPixel(row(y) + x * bpp, bpp);
}

void Surface::WriteRaw(std::int32_t x, std::int32_t y, std::uint32_t value) {
  std::uint8_t* p = row(y) + x * format_.bytes_per_pixel();
  switch (format_.bytes_per_pixel()) {
    case 2:
      p[0] = static_cast<std::uint8_t>(value);
      p[1] = static_cast<std::uint8_t>(value >> 8);
      break;
    case 3:
      p[0] = static_cast<std::uint8_t>(value);
      p[1] = static_cast<std::uint8_t>(value >> 8);
      p[2] = static_cast<std::uint8_t>(value >> 16);
      break;
    default:
      std::memcpy(p, &value, 4);
      break;
  }
}

ColorRef Surface::GetPixel(std::int32_t x, std::int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return kInvalidColor;
  return format_.Unpack(ReadRaw(x, y));
}

void Surface::SetPixel(std::int32_t x, std::int32_t y, ColorRef color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  WriteRaw(x, y, format_.Pack(color));
}

void Surface::FillRaw(const Rect& area, std::uint32_t value) {
  const Rect r = area.Intersect(bounds());
  if (r.empty()) return;
  // A fill still owed is covered by a whole fill, else carried out first.
  if (r == bounds()) {
    fill_owed_.store(false, std::memory_order_relaxed);
  } else {
    Settle();
  }
  Touch();
  FillNow(r, value);
}

void Surface::FillLater(std::uint32_t value) {
  std::lock_guard lock(fill_mutex_);
  owed_value_ = value;
  fill_owed_.store(true, std::memory_order_release);
  Touch();
}

void Surface::SettleOwedFill() const {
  std::lock_guard lock(fill_mutex_);
  if (!fill_owed_.load(std::memory_order_relaxed)) return;  // another thread did it
  // The pixels are this object's own: a const access that must see them
  // filled carries out the fill it was promised.
  const_cast<Surface*>(this)->FillNow(bounds(), owed_value_);
  fill_owed_.store(false, std::memory_order_release);
}

// Writes through the memory itself, not data(), which would settle again.
void Surface::FillNow(const Rect& r, std::uint32_t value) {
  std::uint8_t* base = memory_.data();
  const int bpp = format_.bytes_per_pixel();
  if (bpp == 4) {
    for (std::int32_t y = r.top; y < r.bottom; ++y) {
      auto* p = reinterpret_cast<std::uint32_t*>(base + y * pitch_) + r.left;
      if (value == 0) {
        std::memset(p, 0, static_cast<std::size_t>(r.width()) * 4);
      } else {
        std::fill(p, p + r.width(), value);
      }
    }
    return;
  }
  // Stored values are little-endian, 2 or 3 bytes here: lay out the first
  // row, then copy it down.
  std::uint8_t* first = base + r.top * pitch_ + r.left * bpp;
  for (std::int32_t x = 0; x < r.width(); ++x) {
    for (int b = 0; b < bpp; ++b) first[x * bpp + b] = static_cast<std::uint8_t>(value >> (8 * b));
  }
  const std::size_t bytes = static_cast<std::size_t>(r.width()) * bpp;
  for (std::int32_t y = r.top + 1; y < r.bottom; ++y) {
    std::memcpy(base + y * pitch_ + r.left * bpp, first, bytes);
  }
}

bool Surface::CopyFrom(const Surface& source, const Rect& from, std::int32_t x, std::int32_t y) {
  if (!(source.format_ == format_)) return false;
  // Clip the source rectangle to the source, then the target to this surface.
  Rect src = from.Intersect(source.bounds());
  std::int32_t dx = x + (src.left - from.left);
  std::int32_t dy = y + (src.top - from.top);
  const Rect dst = Rect{dx, dy, dx + src.width(), dy + src.height()}.Intersect(bounds());
  if (dst.empty()) return true;
  src.left += dst.left - dx;
  src.top += dst.top - dy;
  const int bpp = format_.bytes_per_pixel();
  const std::size_t bytes = static_cast<std::size_t>(dst.width()) * bpp;
  for (std::int32_t r = 0; r < dst.height(); ++r) {
    std::memmove(row(dst.top + r) + dst.left * bpp, source.row(src.top + r) + src.left * bpp, bytes);
  }
  return true;
}

SurfaceView Surface::View() const {
  SurfaceView view{data(), width_, height_, pitch_, format_.depth, {}};
  // The writer's direct paths read 5-6-5 words or blue-green-red bytes; any
  // other layout (5-5-5, red in the lowest byte) is read pixel by pixel, or
  // its colours would come out wrong.
  if (format_.depth == 15 || format_.red_low()) {
    view.depth = 0;
    view.get_pixel = [this](std::int32_t x, std::int32_t y) { return GetPixel(x, y); };
  }
  return view;
}

void Surface::Lose() {
  lost_ = true;
  // What a lost surface holds is undefined; make that visible.
  std::memset(OverwriteAll(), 0xCD, memory_.size());
}

}  // namespace texcut
