#pragma once

#include <optional>
#include <string>

#include "rectify/quad.h"

namespace texcut {

// Why four corners cannot be mapped onto a rectangle, in words for users;
// nothing when they can. A usable quad is convex with no three corners on a
// line; either winding is accepted (the other one mirrors the result).
std::optional<std::string> CheckQuad(const Quad& quad);

}  // namespace texcut
