#include "render/frame_pacer.h"

#include <time.h>

namespace texcut {

namespace {
constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
}  // namespace

bool SteadyTickClock::Frequency(std::uint64_t& ticks_per_second) {
  ticks_per_second = kNanosecondsPerSecond;
  return true;
}

bool SteadyTickClock::Now(std::uint64_t& ticks) {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
  ticks = static_cast<std::uint64_t>(now.tv_sec) * kNanosecondsPerSecond +
          static_cast<std::uint64_t>(now.tv_nsec);
  return true;
}

void FramePacer::SetRate(int rate) {
  // A rate of -1 or below has no period; it changes nothing, like a clock
  // without a frequency.
  if (rate < 0) return;
  std::uint64_t frequency = 0;
  if (!clock_.Frequency(frequency)) return;
  rate_ = rate;
  // Divided by rate + 1: rate 60 paces at 61 frames a second at most.
  period_ = static_cast<std::uint32_t>(frequency / (static_cast<std::uint64_t>(rate) + 1));
  last_ = 0;
}

int FramePacer::Wait() {
  int readings = 0;
  std::uint64_t ticks = 0;
  while (clock_.Now(ticks)) {
    ++readings;
    // Only the low half of the counter is kept, as a signed number.
    const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(ticks));
    // When the low half changes sign the difference means nothing: measure
    // again from here.
    if ((n < 0 && last_ >= 0) || (n > 0 && last_ <= 0)) last_ = n;
    const bool over = std::int64_t{n} - last_ > std::int64_t{period_};
    if (over) {
      last_ = n;
      break;
    }
  }
  return readings;
}

}  // namespace texcut
