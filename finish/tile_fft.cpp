/*
 * Hands every FftPlan the same lock, created on first call.
 */
#include "finish/tile_fft.h"

namespace texcut {

std::mutex& FftPlanningMutex() {
  static std::mutex planning;
  return planning;
}

}  // namespace texcut
