#pragma once

// The editor draws the same picture over the whole target every frame: the
// last such draw's key and the image it left, to be copied back instead of
// drawn again.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "render/device_states.h"
#include "render/pixel_format.h"
#include "render/render_device.h"
#include "render/surface.h"

namespace texcut::raster {

// Everything a whole-target draw's pixels follow from, once it is known not
// to read what the target held: the same key, the same image.
struct ReplayKey {
  const Surface* texture = nullptr;
  std::uint64_t texture_version = 0;
  std::int32_t texture_width = 0, texture_height = 0;
  PixelFormat texture_format;
  bool texture_keyed = false;
  std::uint32_t texture_key = 0;
  const Surface* target = nullptr;
  std::int32_t target_width = 0, target_height = 0;
  PixelFormat target_format;
  std::array<QuadVertex, 4> vertices{};
  RenderStates render{};
  StageStates stage{};

  friend bool operator==(const ReplayKey& a, const ReplayKey& b) {
    // Vertices bitwise: -0 and 0, or two NaNs, are not taken for each other.
    return a.texture == b.texture && a.texture_version == b.texture_version &&
           a.texture_width == b.texture_width && a.texture_height == b.texture_height &&
           a.texture_format == b.texture_format && a.texture_keyed == b.texture_keyed &&
           a.texture_key == b.texture_key && a.target == b.target &&
           a.target_width == b.target_width && a.target_height == b.target_height &&
           a.target_format == b.target_format &&
           std::memcmp(a.vertices.data(), b.vertices.data(), sizeof a.vertices) == 0 &&
           a.render == b.render && a.stage == b.stage;
  }
};

// The key of a strip of `count` vertices drawn with `tex` on stage 0 into
// `target` under these states, when it covers the whole target with pixels
// taken from the texture alone; false for any other draw, which is never
// replayed.
bool ReplayableKey(const QuadVertex* vertices, int count, const Surface& tex, const Surface& target,
                   const RenderStates& render, const StageStates& stage, ReplayKey& key);

class DrawReplay {
 public:
  // Copies the image kept for `key` over `target`; false, leaving the target
  // alone, when none is kept for it.
  bool Replay(const ReplayKey& key, Surface& target) const;
  // Keeps what `drawn` now holds as the image of `key`.
  void Keep(const ReplayKey& key, const Surface& drawn);

 private:
  ReplayKey key_;
  std::unique_ptr<Surface> image_;  // null while nothing is kept
};

}  // namespace texcut::raster
