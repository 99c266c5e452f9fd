#pragma once

#include <array>
#include <cmath>
#include <numbers>

namespace texcut {

// The Lanczos kernel sinc(x) sinc(x / lobes) for |x| < lobes, tabulated at
// kSteps per unit. Whole numbers fall on exact entries, where the kernel is
// exactly 1 (at 0) or 0, so that a sample taken at a pixel centre gives that
// pixel alone.
template <int Lobes>
class LanczosTable {
 public:
  static constexpr int kLobes = Lobes;
  static constexpr int kSteps = 1024;

  LanczosTable() {
    for (int i = 0; i <= kSize; ++i) {
      const double x = static_cast<double>(i) / kSteps;
      double v;
      if (i == 0) {
        v = 1;
      } else if (i % kSteps == 0 || i >= kSize) {
        v = 0;
      } else {
        const double px = std::numbers::pi * x;
        v = Lobes * std::sin(px) * std::sin(px / Lobes) / (px * px);
      }
      values_[static_cast<std::size_t>(i)] = static_cast<float>(v);
    }
  }

  // The kernel at x; 0 outside (-lobes, lobes).
  float operator()(float x) const {
    const float i = std::abs(x) * kSteps + 0.5f;
    return i < kSize ? values_[static_cast<std::size_t>(i)] : 0.0f;
  }

  // Weights of the four taps of a Lanczos-2 kernel one unit wide, per phase
  // of its centre between two taps (see TableRef::phases), normalised.
  std::array<float, 4 * (kSteps + 1)> Phases() const {
    static_assert(Lobes == 2, "four taps");
    std::array<float, 4 * (kSteps + 1)> p{};
    for (int phase = 0; phase <= kSteps; ++phase) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) {
        const int at = std::abs((k - 1) * kSteps - phase);
        p[static_cast<std::size_t>(4 * phase + k)] = at < kSize ? values_[static_cast<std::size_t>(at)] : 0;
        sum += p[static_cast<std::size_t>(4 * phase + k)];
      }
      for (int k = 0; k < 4; ++k) p[static_cast<std::size_t>(4 * phase + k)] /= sum;
    }
    return p;
  }

  // The table: entry k is the kernel at k / kSteps, entry kSize (and only
  // it) past the kernel's end, 0.
  static constexpr int kSize = Lobes * kSteps;
  const float* data() const { return values_.data(); }

 private:
  std::array<float, kSize + 1> values_{};
};

}  // namespace texcut
