#include "render/sprites.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "render/display.h"

namespace texcut {

namespace {

// Numbers index one array; larger ones would make the table itself huge.
constexpr int kMaxSpriteNumber = 0xFFFF;

// The sizes a record can hold and the adapter can make.
bool SideFits(std::int32_t side, const DisplayAdapter& adapter) {
  return side > 0 && side <= kMaxSpriteSide && side <= adapter.max_surface_side;
}

bool KnownKind(int kind) {
  return kind == kSpritePlain || kind == kSpriteSystemMemory || kind == kSpriteTexture;
}

std::int32_t ClampTo32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

struct SpriteTable::State {
  explicit State(Display& d) : display(d), records(kInitialLimit) {}

  Display& display;
  std::vector<SpriteRecord> records;

  // The one sprite output: the surface drawn on, and whether it is handed out
  // as a device context or locked for direct pixel access instead.
  Surface* held = nullptr;
  bool locked = false;
  std::optional<DeviceContext> dc;
  DrawingOutput output;

  // The record for making sprite `number`, growing the table for it; nullptr
  // for a number that cannot name a sprite.
  SpriteRecord* SlotFor(int number) {
    if (number < 0 || number > kMaxSpriteNumber) return nullptr;
    if (static_cast<std::size_t>(number) >= records.size()) {
      records.resize(static_cast<std::size_t>(number) + kGrowth);
    }
    return &records[static_cast<std::size_t>(number)];
  }

  void ForgetOutput() {
    // The output handed out the surface's pixel address; whatever was written
    // through it counts as a change of the surface (the renderer keys its
    // replays on that).
    if (held != nullptr) held->data();
    dc.reset();
    held = nullptr;
    locked = false;
  }

  // Takes the slot for a new sprite, releasing what it held; the record is
  // filled but has no surface yet.
  SpriteRecord* Prepare(SpriteTable& table, int number, std::int32_t width, std::int32_t height,
                        int depth, int kind) {
    table.ReleaseSprite(number);
    SpriteRecord* record = SlotFor(number);
    if (record == nullptr) return nullptr;
    // The record keeps sides in 16 bits: refuse what would not fit rather
    // than wrap; and what the adapter cannot make.
    if (!KnownKind(kind) || !SideFits(width, display.adapter()) ||
        !SideFits(height, display.adapter()) || !display.adapter_ready()) {
      return nullptr;
    }
    record->width = record->draw_width = static_cast<std::int16_t>(width);
    record->height = record->draw_height = static_cast<std::int16_t>(height);
    record->depth = static_cast<std::int16_t>(depth);
    record->kind = static_cast<std::int16_t>(kind);
    return record;
  }

  // Gives the record its surface (black, with black as its colour key), or
  // leaves the slot empty.
  Surface* Finish(SpriteRecord& record) {
    // A new surface is black already.
    record.surface = Surface::Create(record.width, record.height, display.format());
    if (!record.surface) {
      record = SpriteRecord{};
      return nullptr;
    }
    record.surface->set_color_key(0);
    return record.surface.get();
  }
};

SpriteTable::SpriteTable(Display& display) : state_(std::make_unique<State>(display)) {}

SpriteTable::~SpriteTable() = default;

Surface* SpriteTable::MakeSprite(int number, std::int32_t width, std::int32_t height, int kind) {
  State& s = *state_;
  SpriteRecord* record = s.Prepare(*this, number, width, height, s.display.DisplayDepth(), kind);
  return record != nullptr ? s.Finish(*record) : nullptr;
}

Surface* SpriteTable::SpriteFromDisplay(int number, std::int32_t x, std::int32_t y,
                                        std::int32_t width, std::int32_t height) {
  State& s = *state_;
  SpriteRecord* record = s.Prepare(*this, number, width, height, 0, kSpritePlain);
  if (record == nullptr) return nullptr;
  Surface* surface = s.Finish(*record);
  const Surface* target = s.display.current_target();
  if (surface != nullptr && target != nullptr) {
    // Pixels as they are, in the desktop format; a failed copy leaves the
    // sprite black.
    const Rect area{x, y, ClampTo32(std::int64_t{x} + width), ClampTo32(std::int64_t{y} + height)};
    surface->CopyFrom(*target, area, 0, 0);
  }
  return surface;
}

const DrawingOutput* SpriteTable::SpriteDrawingOutput(int number) {
  State& s = *state_;
  if (s.held != nullptr) return nullptr;
  SpriteRecord* record = FindSprite(number);
  if (record == nullptr) return nullptr;
  Surface& surface = *record->surface;
  s.held = &surface;
  s.locked = false;
  s.dc.emplace(surface);
  s.output = SurfaceOutput(&*s.dc, this, surface, s.display.DisplayDepth(),
                           s.display.pixel_format_code());
  return &s.output;
}

SpriteRecord* SpriteTable::FindSprite(int number) {
  State& s = *state_;
  if (number < 0 || static_cast<std::size_t>(number) >= s.records.size()) return nullptr;
  SpriteRecord& record = s.records[static_cast<std::size_t>(number)];
  return record.surface ? &record : nullptr;
}

void SpriteTable::ReleaseSprite(int number) {
  State& s = *state_;
  SpriteRecord* record = FindSprite(number);
  if (record == nullptr) return;
  // An output still held on this sprite would outlive its surface.
  if (s.held == record->surface.get()) s.ForgetOutput();
  *record = SpriteRecord{};
}

void SpriteTable::ReleaseAllSprites() {
  for (int n = 0; n < limit(); ++n) ReleaseSprite(n);
}

void SpriteTable::SaveSpritePixels() {
  for (SpriteRecord& record : state_->records) {
    if (!record.surface || record.saved_pitch) continue;
    const Surface& surface = *record.surface;
    // A lost surface cannot be copied from.
    if (surface.lost()) continue;
    // A system-memory copy of the sprite has the sprite's own row layout, so
    // the rows are kept straight from the sprite.
    const auto pitch = static_cast<std::size_t>(surface.pitch());
    const auto rows = static_cast<std::size_t>(
        std::clamp<std::int32_t>(record.draw_height, 0, surface.height()));
    try {
      record.saved_rows.assign(surface.data(), surface.data() + pitch * rows);
    } catch (const std::bad_alloc&) {
      record.saved_rows = std::vector<std::uint8_t>();  // frees the block
      continue;
    }
    record.saved_pitch = static_cast<std::uint32_t>(pitch);
  }
}

void SpriteTable::RestoreSpritePixels() {
  for (SpriteRecord& record : state_->records) {
    if (!record.surface) continue;
    Surface& surface = *record.surface;
    if (surface.lost()) surface.Restore();
    if (!record.saved_pitch) continue;
    const std::size_t saved_pitch = *record.saved_pitch;
    const std::size_t bytes = std::min(saved_pitch, static_cast<std::size_t>(surface.pitch()));
    const std::int32_t rows = std::min<std::int32_t>(
        {record.draw_height, surface.height(),
         static_cast<std::int32_t>(saved_pitch == 0 ? 0 : record.saved_rows.size() / saved_pitch)});
    for (std::int32_t r = 0; r < rows; ++r) {
      std::memcpy(surface.row(r), record.saved_rows.data() + r * saved_pitch, bytes);
    }
    record.saved_pitch.reset();
    record.saved_rows = std::vector<std::uint8_t>();  // frees the block
  }
}

int SpriteTable::limit() const { return static_cast<int>(state_->records.size()); }

void SpriteTable::ReleaseOutput() { state_->ForgetOutput(); }

DeviceContext* SpriteTable::AcquireOutput() {
  State& s = *state_;
  if (s.held != nullptr && s.locked) {
    s.held->data();  // writes made while locked change the surface
    s.dc.emplace(*s.held);
    s.locked = false;
  }
  return s.dc ? &*s.dc : nullptr;
}

std::uint8_t* SpriteTable::ReleaseAndLockOutput() {
  State& s = *state_;
  if (s.held == nullptr) return nullptr;
  s.dc.reset();
  s.locked = true;
  return s.held->data();
}

}  // namespace texcut
