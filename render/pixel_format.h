#pragma once

#include <cstdint>

namespace texcut {

// A colour as the drawing primitives take it: 0x00BBGGRR (255 is pure red).
using ColorRef = std::uint32_t;
inline constexpr ColorRef kInvalidColor = 0xFFFFFFFF;

constexpr std::uint8_t RedOf(ColorRef c) { return static_cast<std::uint8_t>(c); }
constexpr std::uint8_t GreenOf(ColorRef c) { return static_cast<std::uint8_t>(c >> 8); }
constexpr std::uint8_t BlueOf(ColorRef c) { return static_cast<std::uint8_t>(c >> 16); }
constexpr ColorRef MakeColorRef(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16;
}

// Channel layout codes of the desktop format. 0 until a display surface has
// been opened and its format read.
enum PixelFormatCode : int {
  kFormatUnknown = 0,
  kFormatOther = 1,
  kFormat555 = 2,        // 15 bits: 5-5-5
  kFormat565 = 3,        // 16 bits: 5-6-5
  kFormat24RedLow = 4,   // 24 bits, red in the lowest byte
  kFormat24 = 5,         // 24 bits, blue in the lowest byte
  kFormat32RedLow = 6,   // 32 bits, red in the lowest byte
  kFormat32 = 7,         // 32 bits, red in bits 16 to 23 (this system's desktop)
};

// A surface pixel format: bits per pixel as the desktop reports them (15 for
// 5-5-5) and the channel layout.
struct PixelFormat {
  int depth = 32;
  PixelFormatCode code = kFormat32;

  constexpr int bytes_per_pixel() const { return depth <= 16 ? 2 : depth == 24 ? 3 : 4; }
  constexpr bool red_low() const { return code == kFormat24RedLow || code == kFormat32RedLow; }

  // The stored value of a colour. Channels narrower than 8 bits keep their
  // high bits.
  constexpr std::uint32_t Pack(ColorRef c) const {
    const std::uint32_t r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
    switch (depth) {
      case 15: return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
      case 16: return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
      default: return red_low() ? (r | g << 8 | b << 16) : (b | g << 8 | r << 16);
    }
  }

  // The colour of a stored value. Narrow channels are widened to the full
  // 0..255 range by repeating their high bits.
  constexpr ColorRef Unpack(std::uint32_t v) const {
    switch (depth) {
      case 15: return MakeColorRef(Widen5(v >> 10), Widen5(v >> 5), Widen5(v));
      case 16: return MakeColorRef(Widen5(v >> 11), Widen6(v >> 5), Widen5(v));
      default:
        return red_low() ? MakeColorRef(v, v >> 8, v >> 16) : MakeColorRef(v >> 16, v >> 8, v);
    }
  }

  friend constexpr bool operator==(const PixelFormat&, const PixelFormat&) = default;

 private:
  static constexpr std::uint32_t Widen5(std::uint32_t v) { v &= 0x1F; return v << 3 | v >> 2; }
  static constexpr std::uint32_t Widen6(std::uint32_t v) { v &= 0x3F; return v << 2 | v >> 4; }
};

inline constexpr PixelFormat kDesktopFormat{32, kFormat32};

}  // namespace texcut
