#include "render/frame_pacer.h"

namespace texcut {

// Not written yet.
bool SteadyTickClock::Frequency(std::uint64_t&) { return false; }
bool SteadyTickClock::Now(std::uint64_t&) { return false; }
void FramePacer::SetRate(int) {}
int FramePacer::Wait() { return 0; }

}  // namespace texcut
