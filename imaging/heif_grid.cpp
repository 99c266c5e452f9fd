#include "imaging/heif_grid.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace texcut {

namespace {

// Big-endian reads within [at, end): every read is checked, so a box that
// lies about its length stops the walk instead of reading past the data.
class Reader {
 public:
  Reader(const std::uint8_t* at, const std::uint8_t* end) : at_(at), end_(end) {}
  bool ok() const { return ok_; }
  const std::uint8_t* at() const { return at_; }
  std::size_t left() const { return ok_ ? static_cast<std::size_t>(end_ - at_) : 0; }

  std::uint64_t Uint(int bytes) {
    if (!ok_ || bytes < 0 || left() < static_cast<std::size_t>(bytes)) {
      ok_ = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | *at_++;
    return v;
  }
  void Skip(std::size_t n) {
    if (!ok_ || left() < n) {
      ok_ = false;
      return;
    }
    at_ += n;
  }

 private:
  const std::uint8_t* at_;
  const std::uint8_t* end_;
  bool ok_ = true;
};

struct Box {
  char type[4] = {};
  const std::uint8_t* body = nullptr;  // after the header
  const std::uint8_t* end = nullptr;
};

// The next box in [r.at, end); false at the end or on a bad header.
bool NextBox(Reader& r, Box& box) {
  if (r.left() < 8) return false;
  const std::uint8_t* start = r.at();
  std::uint64_t length = r.Uint(4);
  std::memcpy(box.type, r.at(), 4);
  r.Skip(4);
  if (length == 1) length = r.Uint(8);
  const auto header = static_cast<std::size_t>(r.at() - start);
  if (!r.ok()) return false;
  if (length == 0) length = header + r.left();  // to the end
  if (length < header || length - header > r.left()) return false;
  box.body = r.at();
  box.end = start + length;
  r.Skip(static_cast<std::size_t>(length - header));
  return true;
}

bool Is(const Box& box, const char* type) { return std::memcmp(box.type, type, 4) == 0; }

// The meta box's item tables, read as libheif 1.15 reads them.
class Items {
 public:
  Items(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
    if (data == nullptr) return;
    Reader top(data, data + size);
    Box box, meta;
    bool found = false;
    while (NextBox(top, box)) {
      if (Is(box, "meta")) {
        meta = box;
        found = true;
        break;
      }
    }
    if (!found) return;
    Reader m(meta.body, meta.end);
    m.Skip(4);  // version and flags
    bool have_primary = false;
    while (NextBox(m, box)) {
      if (Is(box, "pitm")) {
        Reader r(box.body, box.end);
        const auto version = r.Uint(1);
        r.Skip(3);
        primary_ = static_cast<std::uint32_t>(r.Uint(version == 0 ? 2 : 4));
        have_primary = r.ok();
      } else if (Is(box, "iinf")) {
        iinf_ = box;
      } else if (Is(box, "iloc")) {
        iloc_ = box;
      } else if (Is(box, "idat")) {
        idat_ = box;
      } else if (Is(box, "iref")) {
        iref_ = box;
      }
    }
    ok_ = have_primary && iinf_.body != nullptr && iloc_.body != nullptr;
  }

  bool ok() const { return ok_; }
  std::uint32_t primary() const { return primary_; }

  // Whether item `id` is of `type` ("grid", "iovl", "iden").
  bool IsOfType(std::uint32_t id, const char* type) const {
    const auto found = TypeOf(id);
    return found && std::memcmp(found->data(), type, 4) == 0;
  }

  // Item `id`'s four-letter type; nothing when no entry describes it.
  std::optional<std::array<char, 4>> TypeOf(std::uint32_t id) const {
    Reader r(iinf_.body, iinf_.end);
    const auto version = r.Uint(1);
    r.Skip(3);
    r.Skip(version == 0 ? 2 : 4);  // entry count; the entries are walked instead
    if (!r.ok()) return std::nullopt;
    Box box;
    while (NextBox(r, box)) {
      if (!Is(box, "infe")) continue;
      Reader e(box.body, box.end);
      const auto v = e.Uint(1);
      e.Skip(3);
      if (v < 2) continue;
      const auto item = static_cast<std::uint32_t>(e.Uint(v == 2 ? 2 : 4));
      e.Skip(2);  // protection index
      if (!e.ok() || e.left() < 4 || item != id) continue;
      std::array<char, 4> type;
      std::memcpy(type.data(), e.at(), 4);
      return type;
    }
    return std::nullopt;
  }

  // The first item `id` derives from (its first dimg reference).
  std::optional<std::uint32_t> Source(std::uint32_t id) const {
    const auto all = Sources(id);
    if (!all || all->empty()) return std::nullopt;
    return all->front();
  }

  // Every item `id` derives from, in its dimg references' order; nothing
  // when the references cannot be read to their end. They are read as
  // libheif 1.15 reads them: one after another, each box's size unheeded.
  std::optional<std::vector<std::uint32_t>> Sources(std::uint32_t id) const {
    std::vector<std::uint32_t> sources;
    if (iref_.body == nullptr) return sources;
    Reader r(iref_.body, iref_.end);
    const auto version = r.Uint(1);
    r.Skip(3);
    const int field = version == 0 ? 2 : 4;
    while (r.ok() && r.left() > 0) {
      const auto box_size = r.Uint(4);
      if (r.left() < 4) return std::nullopt;
      const bool dimg = std::memcmp(r.at(), "dimg", 4) == 0;
      const bool uuid = std::memcmp(r.at(), "uuid", 4) == 0;
      r.Skip(4);
      if (box_size == 1) r.Skip(8);
      if (uuid) r.Skip(16);
      const auto from = r.Uint(field);
      const auto count = r.Uint(2);
      for (std::uint64_t i = 0; r.ok() && i < count; ++i) {
        const auto to = r.Uint(field);
        if (r.ok() && dimg && from == id) sources.push_back(static_cast<std::uint32_t>(to));
      }
    }
    if (!r.ok()) return std::nullopt;
    return sources;
  }

  // The first extent of item `id`'s data, where libheif reads it.
  std::optional<Reader> Data(std::uint32_t id) const {
    Reader r(iloc_.body, iloc_.end);
    const auto version = r.Uint(1);
    r.Skip(3);
    const auto sizes = r.Uint(2);
    const int offset_size = static_cast<int>(sizes >> 12 & 15);
    const int length_size = static_cast<int>(sizes >> 8 & 15);
    const int base_size = static_cast<int>(sizes >> 4 & 15);
    const int index_size = version >= 1 ? static_cast<int>(sizes & 15) : 0;
    const auto count = r.Uint(version < 2 ? 2 : 4);
    for (std::uint64_t i = 0; r.ok() && i < count; ++i) {
      const auto item = static_cast<std::uint32_t>(r.Uint(version < 2 ? 2 : 4));
      const auto method = version >= 1 ? r.Uint(2) & 15 : 0;
      r.Skip(2);  // data reference index
      const auto base = r.Uint(base_size);
      const auto extents = r.Uint(2);
      std::uint64_t offset = 0, length = 0;
      for (std::uint64_t e = 0; r.ok() && e < extents; ++e) {
        r.Uint(index_size);
        const auto o = r.Uint(offset_size);
        const auto l = r.Uint(length_size);
        if (e == 0) {
          offset = o;
          length = l;
        }
      }
      if (!r.ok() || item != id || extents == 0) continue;
      const std::uint8_t* from = nullptr;
      std::size_t available = 0;
      if (method == 0) {
        from = data_;
        available = size_;
      } else if (method == 1 && idat_.body != nullptr) {
        // libheif 1.15 reads an idat extent on past the idat box's end, into
        // whatever follows in the file, so the descriptor is read the same way.
        from = idat_.body;
        available = static_cast<std::size_t>(data_ + size_ - idat_.body);
      } else {
        return std::nullopt;
      }
      if (base > available || offset > available - base) return std::nullopt;
      const std::size_t at = static_cast<std::size_t>(base + offset);
      const std::size_t span = length == 0 ? available - at : static_cast<std::size_t>(
                                                                  std::min<std::uint64_t>(length, available - at));
      return Reader(from + at, from + at + span);
    }
    return std::nullopt;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::uint32_t primary_ = 0;
  Box iinf_, iloc_, idat_, iref_;
  bool ok_ = false;
};

using Size = std::pair<std::uint32_t, std::uint32_t>;

// The sides a grid's or an overlay's descriptor declares: a version byte,
// flags (bit 0: 32-bit fields), `before` bytes (a grid's rows and columns
// minus one, an overlay's four 16-bit fill values), then the two sides.
std::optional<Size> DeclaredSides(Reader r, std::size_t before) {
  r.Skip(1);
  const auto flags = r.Uint(1);
  r.Skip(before);
  const int field = (flags & 1) != 0 ? 4 : 2;
  const auto width = static_cast<std::uint32_t>(r.Uint(field));
  const auto height = static_cast<std::uint32_t>(r.Uint(field));
  if (!r.ok()) return std::nullopt;
  return Size{width, height};
}
constexpr std::size_t kBeforeGridSides = 2, kBeforeOverlaySides = 8;

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> HeifGridOutputSize(const std::uint8_t* data,
                                                                          std::size_t size) {
  const Items items(data, size);
  if (!items.ok() || !items.IsOfType(items.primary(), "grid")) return std::nullopt;
  const auto descriptor = items.Data(items.primary());
  return descriptor ? DeclaredSides(*descriptor, kBeforeGridSides) : std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> HeifDerivedOutputSize(
    const std::uint8_t* data, std::size_t size) {
  const Items items(data, size);
  if (!items.ok()) return std::nullopt;
  std::uint32_t id = items.primary();
  // libheif follows identities to what they derive from; a few steps are
  // all an honest file takes, and a loop ends here.
  for (int step = 0; step < 8; ++step) {
    if (items.IsOfType(id, "grid") || items.IsOfType(id, "iovl")) {
      const auto descriptor = items.Data(id);
      if (!descriptor) return std::nullopt;
      return DeclaredSides(*descriptor, items.IsOfType(id, "grid") ? kBeforeGridSides : kBeforeOverlaySides);
    }
    if (!items.IsOfType(id, "iden")) return std::nullopt;
    const auto source = items.Source(id);
    if (!source) return std::nullopt;
    id = *source;
  }
  return std::nullopt;
}

bool HeifDerivedSourcesAreImages(const std::uint8_t* data, std::size_t size) {
  const Items items(data, size);
  if (!items.ok()) return true;  // libheif's own reading decides
  constexpr const char* kDerived[] = {"grid", "iovl", "iden"};
  constexpr const char* kCoded[] = {"hvc1", "av01"};
  const auto is_one_of = [](const std::array<char, 4>& type, const auto& names) {
    for (const char* name : names) {
      if (std::memcmp(type.data(), name, 4) == 0) return true;
    }
    return false;
  };
  // The derived items reached from the primary, each once; a few levels are
  // all an honest file takes.
  std::vector<std::uint32_t> pending{items.primary()}, seen;
  while (!pending.empty()) {
    const std::uint32_t id = pending.back();
    pending.pop_back();
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    seen.push_back(id);
    const auto type = items.TypeOf(id);
    if (!type || !is_one_of(*type, kDerived)) continue;
    if (seen.size() > 64) return false;
    const auto sources = items.Sources(id);
    if (!sources) return false;
    for (const std::uint32_t source : *sources) {
      const auto source_type = items.TypeOf(source);
      if (!source_type) return false;
      if (is_one_of(*source_type, kDerived)) {
        pending.push_back(source);
      } else if (!is_one_of(*source_type, kCoded)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace texcut
