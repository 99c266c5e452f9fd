#pragma once

#include <cstdint>

namespace texcut {

// A monotonic tick counter.
class TickClock {
 public:
  virtual ~TickClock() = default;
  // Ticks per second; false when there is no counter.
  virtual bool Frequency(std::uint64_t& ticks_per_second) = 0;
  virtual bool Now(std::uint64_t& ticks) = 0;
};

// The system's monotonic clock in nanoseconds.
class SteadyTickClock final : public TickClock {
 public:
  bool Frequency(std::uint64_t& ticks_per_second) override;
  bool Now(std::uint64_t& ticks) override;
};

// Keeps presents at most `rate` + 1 a second by spinning until a period has
// passed since the previous wait ended.
class FramePacer {
 public:
  explicit FramePacer(TickClock& clock) : clock_(clock) {}

  // Period = ticks per second / (rate + 1), kept to 32 bits; restarts the
  // measurement. Nothing changes when the clock has no frequency.
  void SetRate(int rate);
  // Spins until more than one period has passed; returns the readings taken.
  int Wait();

  int rate() const { return rate_; }
  std::uint32_t period() const { return period_; }
  std::int32_t last() const { return last_; }

 private:
  TickClock& clock_;
  int rate_ = 0;
  std::uint32_t period_ = 0;
  std::int32_t last_ = 0;
};

}  // namespace texcut
