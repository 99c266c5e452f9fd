#pragma once

// The render and texture-stage states the device keeps, as arrays indexed by
// RenderState and StageState.

#include <array>
#include <cstdint>

namespace texcut::raster {

inline constexpr int kStages = 8;
inline constexpr int kRenderStates = 6;
inline constexpr int kStageStates = 6;

using RenderStates = std::array<std::uint32_t, kRenderStates>;
using StageStates = std::array<std::uint32_t, kStageStates>;

}  // namespace texcut::raster
