#include "imaging/srgb_conversion.h"

#include <lcms2.h>

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/parallel.h"

namespace texcut {

struct SrgbConversion::Transform {
  cmsContext context = nullptr;
  cmsHTRANSFORM transform = nullptr;

  Transform() = default;
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;
  ~Transform() {
    if (transform != nullptr) cmsDeleteTransform(transform);
    if (context != nullptr) cmsDeleteContext(context);
  }
};

namespace {

// A profile handle of one context, closed on every path.
struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct CurveFree {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};

// Little CMS speaks of damaged profiles through its context's logger; the
// reason reaches the user through `why` instead.
void Silent(cmsContext, cmsUInt32Number, const char*) {}

// sRGB's white point and primaries (x, y), as PNG's cHRM lists them.
constexpr double kSrgbChromaticities[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};

bool NearSrgbChunks(const ColorDescription& c) {
  const bool gamma_ok = c.srgb_curve ? !c.file_gamma
                                     : !c.file_gamma || std::abs(*c.file_gamma - 1 / 2.2) < 0.005;
  bool chrm_ok = true;
  if (c.chromaticities) {
    for (int i = 0; i < 8; ++i) chrm_ok &= std::abs((*c.chromaticities)[i] - kSrgbChromaticities[i]) < 0.002;
  }
  return gamma_ok && chrm_ok;
}

// The profile PNG's gAMA and cHRM chunks (or a HEIF nclx) describe: sRGB's
// primaries where none are given, a pure power curve of 1 / gamma or sRGB's
// own curve.
Profile ProfileFromChunks(cmsContext context, const ColorDescription& c) {
  const double* x = c.chromaticities ? c.chromaticities->data() : kSrgbChromaticities;
  const cmsCIExyY white{x[0], x[1], 1.0};
  const cmsCIExyYTRIPLE primaries{{x[2], x[3], 1.0}, {x[4], x[5], 1.0}, {x[6], x[7], 1.0}};
  // sRGB's own curve: a power of 2.4 with a straight foot.
  static constexpr double kSrgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  const double gamma = c.file_gamma ? 1 / *c.file_gamma : 2.2;
  const std::unique_ptr<cmsToneCurve, CurveFree> curve(
      c.srgb_curve && !c.file_gamma ? cmsBuildParametricToneCurve(context, 4, kSrgbCurve)
                                    : cmsBuildGamma(context, gamma));
  if (!curve) return nullptr;
  cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
  return Profile(cmsCreateRGBProfileTHR(context, &white, &primaries, curves));
}

// Whether the transform leaves every sample within one step of where it
// was, over a 16 x 16 x 16 grid of colours spanning the cube: the profile
// is sRGB in all but name.
bool NearIdentity(cmsHTRANSFORM transform) {
  std::vector<std::uint8_t> in;
  for (int r = 0; r < 16; ++r) {
    for (int g = 0; g < 16; ++g) {
      for (int b = 0; b < 16; ++b) {
        in.insert(in.end(), {static_cast<std::uint8_t>(b * 17), static_cast<std::uint8_t>(g * 17),
                             static_cast<std::uint8_t>(r * 17), 0});
      }
    }
  }
  std::vector<std::uint8_t> out(in.size());
  cmsDoTransform(transform, in.data(), out.data(), static_cast<cmsUInt32Number>(in.size() / 4));
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (std::abs(int{in[i]} - int{out[i]}) > 1) return false;
  }
  return true;
}

}  // namespace

SrgbConversion::SrgbConversion(std::unique_ptr<Transform> transform)
    : transform_(std::move(transform)) {}
SrgbConversion::SrgbConversion(SrgbConversion&&) noexcept = default;
SrgbConversion& SrgbConversion::operator=(SrgbConversion&&) noexcept = default;
SrgbConversion::~SrgbConversion() = default;

std::optional<SrgbConversion> SrgbConversion::For(const ColorDescription& color, std::string* why) {
  if (color.empty()) return std::nullopt;
  if (color.icc.empty() && color.hdr_transfer) {
    if (why != nullptr) *why = "its HDR transfer (PQ or HLG) is not converted";
    return std::nullopt;
  }
  // PNG's order of precedence: a profile, then the sRGB chunk, then gAMA
  // and cHRM.
  if (color.icc.empty() && (color.srgb_chunk || NearSrgbChunks(color))) return std::nullopt;

  auto t = std::make_unique<Transform>();
  t->context = cmsCreateContext(nullptr, nullptr);
  if (t->context == nullptr) return std::nullopt;
  cmsSetLogErrorHandlerTHR(t->context, Silent);
  Profile input;
  if (!color.icc.empty()) {
    input.reset(cmsOpenProfileFromMemTHR(t->context, color.icc.data(),
                                         static_cast<cmsUInt32Number>(color.icc.size())));
    if (!input) {
      if (why != nullptr) *why = "its colour profile is damaged";
      return std::nullopt;
    }
    if (cmsGetColorSpace(input.get()) != cmsSigRgbData) {
      if (why != nullptr) *why = "its colour profile is not an RGB profile";
      return std::nullopt;
    }
  } else {
    input = ProfileFromChunks(t->context, color);
  }
  const Profile srgb(cmsCreate_sRGBProfileTHR(t->context));
  if (!input || !srgb) return std::nullopt;
  // In place, four bytes a pixel: blue, green, red and the spare byte,
  // which is copied through.
  t->transform = cmsCreateTransformTHR(t->context, input.get(), TYPE_BGRA_8, srgb.get(),
                                       TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                       cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE);
  if (t->transform == nullptr) {
    if (why != nullptr) *why = "its colour profile cannot be converted from";
    return std::nullopt;
  }
  if (NearIdentity(t->transform)) return std::nullopt;
  return SrgbConversion(std::move(t));
}

void SrgbConversion::Apply(SourceImage& image) const {
  const std::int32_t width = image.width();
  // The transform keeps no state between calls (no cache), so pieces of
  // the picture are converted at once.
  ParallelRange(image.height(), 64, [&](std::int64_t first, std::int64_t last) {
    for (auto y = static_cast<std::int32_t>(first); y < last; ++y) {
      cmsDoTransform(transform_->transform, image.row(y), image.row(y),
                     static_cast<cmsUInt32Number>(width));
    }
  });
}

}  // namespace texcut
