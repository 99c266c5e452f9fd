#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "rectify/aspect.h"

namespace texcut {

// Sides of a projective output are 1 to kMaxOutputSide pixels each.

// What the user asked for: both sides, or one of them (the other follows
// from the aspect), or a single number N.
struct SizeRequest {
  std::optional<std::int32_t> width;
  std::optional<std::int32_t> height;
  // "N": a square N x N, or with an aspect other than square, the longer side.
  std::optional<std::int32_t> longer;
  friend bool operator==(const SizeRequest&, const SizeRequest&) = default;
};

// Parses "N", "WxH", "Wx" or "xH"; nothing when malformed or out of range.
std::optional<SizeRequest> ParseSizeRequest(const std::string& text);

// The output size for `request` and the surface's width : height `aspect`
// (nothing for square). Fails with a message when both sides were given
// together with an aspect, or when the side that follows leaves the range.
std::variant<OutputSize, std::string> ResolveOutputSize(const SizeRequest& request,
                                                              std::optional<double> aspect);

}  // namespace texcut
