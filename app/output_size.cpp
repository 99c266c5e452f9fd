/*
 * Parses a size typed as text and turns it into two pixel sides once the aspect is known.
 * ParseSizeRequest sets either the single number or one or both sides, never a mixture.
 * ResolveOutputSize depends on at least one of them being set when it derives a missing side.
 */
#include "app/output_size.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace texcut {

namespace {

std::optional<std::int32_t> ParseSide(std::string_view text) {
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it can't use, so the end is compared as well: "512px"
  // is refused, not read as 512.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > kMaxOutputSide) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SizeRequest> ParseSizeRequest(const std::string& text) {
  const std::string_view t(text);
  const auto x = t.find('x');
  SizeRequest r;
  if (x == std::string_view::npos) {
    r.longer = ParseSide(t);
    return r.longer ? std::optional(r) : std::nullopt;
  }
  const std::string_view w = t.substr(0, x), h = t.substr(x + 1);
  if (w.empty() && h.empty()) return std::nullopt;
  if (!w.empty() && !(r.width = ParseSide(w))) return std::nullopt;
  if (!h.empty() && !(r.height = ParseSide(h))) return std::nullopt;
  return r;
}

std::variant<OutputSize, std::string> ResolveOutputSize(const SizeRequest& request,
                                                              std::optional<double> aspect) {
  if (request.width && request.height) {
    if (aspect) return std::string("give one side only (N, Wx or xH) when the aspect is set");
    return OutputSize{*request.width, *request.height};
  }
  if (!aspect) {
    if (request.longer) return OutputSize{*request.longer, *request.longer};
    return std::string("give both sides (WxH) or an aspect");
  }
  const double a = *aspect;
  if (!std::isfinite(a) || !(a > 0)) return std::string("the aspect must be a positive number");
  auto follow = [](double side) -> std::optional<std::int32_t> {
    const double r = std::round(side);
    // Tested before the cast, since converting a double too large for the integer type is
    // undefined; an infinite side fails here too.
    if (!(r <= kMaxOutputSide)) return std::nullopt;
    // A very thin shape still gets one pixel: 4 / 16 = 0.25 rounds to 0 and is raised to 1.
    return static_cast<std::int32_t>(std::max(1.0, r));
  };
  std::optional<std::int32_t> w = request.width, h = request.height;
  // N goes to the longer side: 1024 with aspect 2 gives 1024 x 512, with aspect 0.5 it gives 512 x
  // 1024.
  if (request.longer) {
    (a >= 1 ? w : h) = request.longer;
  }
  if (w) {
    h = follow(*w / a);
  } else {
    w = follow(*h * a);
  }
  if (!w || !h) {
    return "the other side would be more than " + std::to_string(kMaxOutputSide) + " pixels";
  }
  return OutputSize{*w, *h};
}

}  // namespace texcut
