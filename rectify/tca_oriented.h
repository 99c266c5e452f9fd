#pragma once

// What the three-channel oriented kernels (tca_oriented_avx2.cpp,
// tca_oriented_avx512.cpp) share: how far each channel's kernel lies from
// green's in kernel coordinates, and the footprint widened to cover all
// three, whose rows they plan once.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "rectify/footprint.h"
#include "rectify/row_taps.h"

namespace texcut {

struct ChannelOffsets {
  // Channel c's kernel coordinates are green's less (d0[c], d1[c]).
  float d0[3], d1[3];
  // How much further each coordinate reaches for some channel (a hair
  // more, for the floats).
  double widen[2] = {0, 0};
  // Green's footprint, its bounds grown by as much; its rows j0 to j1.
  Footprint wide;
  std::int64_t j0, j1;
};

inline ChannelOffsets OffsetsOfChannels(const Footprint& fp, const double* qx, const double* qy,
                                        double lobes) {
  ChannelOffsets o;
  for (int c = 0; c < 3; ++c) {
    const double dx = qx[c] - fp.qx, dy = qy[c] - fp.qy;
    o.d0[c] = static_cast<float>(fp.a.a * dx + fp.a.b * dy);
    o.d1[c] = static_cast<float>(fp.a.c * dx + fp.a.d * dy);
    o.widen[0] = std::max(o.widen[0], std::abs(static_cast<double>(o.d0[c])) + 1e-6);
    o.widen[1] = std::max(o.widen[1], std::abs(static_cast<double>(o.d1[c])) + 1e-6);
  }
  o.wide = fp;
  const double grow = (lobes + std::max(o.widen[0], o.widen[1])) / lobes;
  o.wide.rx *= grow;
  o.wide.ry *= grow;
  o.j0 = static_cast<std::int64_t>(std::ceil(o.wide.qy - o.wide.ry - 0.5));
  o.j1 = static_cast<std::int64_t>(std::floor(o.wide.qy + o.wide.ry - 0.5));
  return o;
}

// The rows of the widened footprint, planned a few dozen at a time
// (PlanRows), with each channel's kernel coordinates at a row's first tap.
template <class Kernel>
class ChannelRows {
 public:
  explicit ChannelRows(const ChannelOffsets& o) : o_(o), spans_(o.wide, o.j0, o.widen), from_(o.j0) {}

  // Plans the next rows; false when there are none.
  [[gnu::always_inline]] bool Next() {
    if (from_ > o_.j1) return false;
    PlanRows(o_.wide, from_, std::min(o_.j1 + 1, from_ + kPlannedRows), spans_, plan_);
    from_ += kPlannedRows;
    return true;
  }
  const PlannedRows& plan() const { return plan_; }
  float e0(int i, int c) const { return plan_.e0[i] - o_.d0[c]; }
  float e1(int i, int c) const { return plan_.e1[i] - o_.d1[c]; }

 private:
  const ChannelOffsets& o_;
  FootprintRowsOf<Kernel> spans_;
  std::int64_t from_;
  PlannedRows plan_;
};

// Each channel's sum of weighed values and 1 / its weight (0 where it
// comes to nothing), blue, green, red, and a fourth lane of nothing.
struct ChannelMeans {
  float sums[4] = {0, 0, 0, 0}, scales[4] = {0, 0, 0, 0};
  void Set(int c, float sum, float weight) {
    sums[c] = sum;
    scales[c] = weight > 1e-6f ? 1.0f / weight : 0.0f;
  }
};

}  // namespace texcut
