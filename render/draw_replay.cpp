#include "render/draw_replay.h"

#include <algorithm>
#include <cstddef>

#include "base/parallel.h"
#include "render/pixel_rules.h"
#include "render/raster_walk.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace texcut::raster {
namespace {

// A copy too large to stay in the cache: stored past it, which spares the
// reads of the old contents a plain copy makes.
void CopyPast(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
#if defined(__SSE2__)
  const std::size_t head = std::min(bytes, (16 - reinterpret_cast<std::uintptr_t>(to) % 16) % 16);
  std::memcpy(to, from, head);
  std::size_t k = head;
  for (; k + 64 <= bytes; k += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + k), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + k + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + k + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + k + 48), d);
  }
  std::memcpy(to + k, from + k, bytes - k);
  _mm_sfence();
#else
  std::memcpy(to, from, bytes);
#endif
}

// Copies `rows` rows of `bytes` bytes. What fits in the cache is copied
// plainly on the caller's core: waking the workers costs more than it saves
// there. Larger copies are stored past the cache, shared among them.
void CopyRows(std::uint8_t* to, std::ptrdiff_t to_pitch, const std::uint8_t* from,
              std::ptrdiff_t from_pitch, std::int32_t rows, std::size_t bytes) {
  constexpr std::size_t kCached = std::size_t{8} << 20;
  const bool past = bytes * static_cast<std::size_t>(rows) > kCached;
  const bool whole = to_pitch == from_pitch && static_cast<std::size_t>(to_pitch) == bytes;
  ParallelRange(rows, past ? 2 : rows + 1,
                [&](std::int64_t b, std::int64_t e) {
                  auto copy = [past](std::uint8_t* t, const std::uint8_t* f, std::size_t n) {
                    past ? CopyPast(t, f, n) : static_cast<void>(std::memcpy(t, f, n));
                  };
                  if (whole) {
                    copy(to + b * to_pitch, from + b * from_pitch, bytes * static_cast<std::size_t>(e - b));
                    return;
                  }
                  for (std::int64_t r = b; r < e; ++r) copy(to + r * to_pitch, from + r * from_pitch, bytes);
                });
}

}  // namespace

bool ReplayableKey(const QuadVertex* vertices, int count, const Surface& tex, const Surface& target,
                   const RenderStates& render, const StageStates& stage, ReplayKey& key) {
  if (count != 4) return false;
  const std::int32_t w = target.width(), h = target.height();
  if (w > kMaxSide || h > kMaxSide) return false;
  // The strip's triangles (0, 1, 2) and (1, 3, 2) are the two halves of the
  // rectangle (0, 0)-(w, h) when every vertex sits on a corner, 1 and 2 on
  // opposite ones and so 0 and 3 on the other two; the fill rule then gives
  // every pixel to exactly one of them.
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  int corners[4];
  for (int k = 0; k < 4; ++k) {
    const QuadVertex& v = vertices[k];
    const bool x0 = v.x == 0, x1 = v.x == fw, y0 = v.y == 0, y1 = v.y == fh;
    if (!(x0 || x1) || !(y0 || y1)) return false;
    corners[k] = (x1 ? 1 : 0) | (y1 ? 2 : 0);
  }
  if ((corners[1] ^ corners[2]) != 3 || (corners[0] ^ corners[3]) != 3) return false;
  // Both halves run the same way round; neither may be culled.
  const std::int64_t ax = vertices[0].x, ay = vertices[0].y;
  const std::int64_t area = (static_cast<std::int64_t>(vertices[1].x) - ax) * (static_cast<std::int64_t>(vertices[2].y) - ay) -
                            (static_cast<std::int64_t>(vertices[2].x) - ax) * (static_cast<std::int64_t>(vertices[1].y) - ay);
  const std::uint32_t cull = render[static_cast<int>(RenderState::kCullMode)];
  if ((cull == kCullCcw && area < 0) || (cull == kCullCw && area > 0)) return false;

  // Every pixel written from the texture alone: no key leaving pixels alone,
  // no blend that reads the target, for either triangle's colour.
  if (render[static_cast<int>(RenderState::kColorKeyEnable)] != 0 && tex.has_color_key()) return false;
  if (render[static_cast<int>(RenderState::kAlphaBlendEnable)] != 0) {
    const std::uint32_t alpha_op = stage[static_cast<int>(StageState::kAlphaOp)];
    for (const QuadVertex* v : {&vertices[0], &vertices[1]}) {
      const std::uint32_t alpha = alpha_op == kOpSelectArg2 ? v->color >> 24 : 255;
      if (BlendFactor(render[static_cast<int>(RenderState::kDestBlend)], alpha) != 0) return false;
    }
  }

  key.texture = &tex;
  key.texture_version = tex.version();
  key.texture_width = tex.width();
  key.texture_height = tex.height();
  key.texture_format = tex.format();
  key.texture_keyed = tex.has_color_key();
  key.texture_key = tex.color_key();
  key.target = &target;
  key.target_width = w;
  key.target_height = h;
  key.target_format = target.format();
  std::memcpy(key.vertices.data(), vertices, sizeof key.vertices);
  key.render = render;
  key.stage = stage;
  return true;
}

bool DrawReplay::Replay(const ReplayKey& key, Surface& target) const {
  if (!image_ || !(key_ == key)) return false;
  const Surface& image = *image_;
  // Every pixel of every row is written: a clear still owed is dropped.
  CopyRows(target.OverwriteAll(), target.pitch(), image.data(), image.pitch(), image.height(),
           static_cast<std::size_t>(image.width()) * image.format().bytes_per_pixel());
  return true;
}

void DrawReplay::Keep(const ReplayKey& key, const Surface& drawn) {
  if (!image_ || image_->width() != drawn.width() || image_->height() != drawn.height() ||
      !(image_->format() == drawn.format())) {
    image_.reset();
    image_ = Surface::Create(drawn.width(), drawn.height(), drawn.format());
    if (!image_) return;  // no memory to spare: draw every time
  }
  CopyRows(image_->data(), image_->pitch(), drawn.data(), drawn.pitch(), drawn.height(),
           static_cast<std::size_t>(drawn.width()) * drawn.format().bytes_per_pixel());
  key_ = key;
}

}  // namespace texcut::raster
