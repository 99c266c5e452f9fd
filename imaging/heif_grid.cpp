#include "imaging/heif_grid.h"

#include <algorithm>
#include <cstring>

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

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> HeifGridOutputSize(const std::uint8_t* data,
                                                                          std::size_t size) {
  if (data == nullptr) return std::nullopt;
  Reader top(data, data + size);
  Box box;
  Box meta;
  bool found = false;
  while (NextBox(top, box)) {
    if (Is(box, "meta")) {
      meta = box;
      found = true;
      break;
    }
  }
  if (!found) return std::nullopt;

  Reader m(meta.body, meta.end);
  m.Skip(4);  // version and flags
  std::uint32_t primary = 0;
  bool have_primary = false, primary_is_grid = false;
  Box iinf, iloc, idat;
  bool have_iinf = false, have_iloc = false, have_idat = false;
  while (NextBox(m, box)) {
    if (Is(box, "pitm")) {
      Reader r(box.body, box.end);
      const auto version = r.Uint(1);
      r.Skip(3);
      primary = static_cast<std::uint32_t>(r.Uint(version == 0 ? 2 : 4));
      have_primary = r.ok();
    } else if (Is(box, "iinf")) {
      iinf = box;
      have_iinf = true;
    } else if (Is(box, "iloc")) {
      iloc = box;
      have_iloc = true;
    } else if (Is(box, "idat")) {
      idat = box;
      have_idat = true;
    }
  }
  if (!have_primary || !have_iinf || !have_iloc) return std::nullopt;

  // iinf: is the primary item a grid?
  {
    Reader r(iinf.body, iinf.end);
    const auto version = r.Uint(1);
    r.Skip(3);
    r.Skip(version == 0 ? 2 : 4);  // entry count; the entries are walked instead
    if (!r.ok()) return std::nullopt;
    while (NextBox(r, box)) {
      if (!Is(box, "infe")) continue;
      Reader e(box.body, box.end);
      const auto v = e.Uint(1);
      e.Skip(3);
      if (v < 2) continue;
      const auto id = static_cast<std::uint32_t>(e.Uint(v == 2 ? 2 : 4));
      e.Skip(2);  // protection index
      if (!e.ok() || e.left() < 4 || id != primary) continue;
      primary_is_grid = std::memcmp(e.at(), "grid", 4) == 0;
      break;
    }
  }
  if (!primary_is_grid) return std::nullopt;

  // iloc: where the grid's descriptor lies (its first extent holds it).
  Reader r(iloc.body, iloc.end);
  const auto version = r.Uint(1);
  r.Skip(3);
  const auto sizes = r.Uint(2);
  const int offset_size = static_cast<int>(sizes >> 12 & 15);
  const int length_size = static_cast<int>(sizes >> 8 & 15);
  const int base_size = static_cast<int>(sizes >> 4 & 15);
  const int index_size = version >= 1 ? static_cast<int>(sizes & 15) : 0;
  const auto count = r.Uint(version < 2 ? 2 : 4);
  for (std::uint64_t i = 0; r.ok() && i < count; ++i) {
    const auto id = static_cast<std::uint32_t>(r.Uint(version < 2 ? 2 : 4));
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
    if (!r.ok() || id != primary || extents == 0) continue;
    const std::uint8_t* from = nullptr;
    std::size_t available = 0;
    if (method == 0) {
      from = data;
      available = size;
    } else if (method == 1 && have_idat) {
      // libheif 1.15 reads an idat extent on past the idat box's end, into
      // whatever follows in the file, so the descriptor is read the same way.
      from = idat.body;
      available = static_cast<std::size_t>(data + size - idat.body);
    } else {
      return std::nullopt;
    }
    if (base > available || offset > available - base) return std::nullopt;
    const std::size_t at = static_cast<std::size_t>(base + offset);
    const std::size_t span = length == 0 ? available - at : static_cast<std::size_t>(
                                                                std::min<std::uint64_t>(length, available - at));
    Reader g(from + at, from + at + span);
    g.Skip(1);  // version
    const auto flags = g.Uint(1);
    g.Skip(2);  // rows and columns minus one
    const int field = (flags & 1) != 0 ? 4 : 2;
    const auto width = static_cast<std::uint32_t>(g.Uint(field));
    const auto height = static_cast<std::uint32_t>(g.Uint(field));
    if (!g.ok()) return std::nullopt;
    return std::pair{width, height};
  }
  return std::nullopt;
}

}  // namespace texcut
