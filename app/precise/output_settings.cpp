/*
 * Changes output settings, reads a typed ratio, plans the output and builds the jobs that make it.
 * PlanOutput checks the corners, then the lens, then what the mapping allows, and stops at the
 * first problem; a plan with a problem has no size. The two job makers only copy and convert, so a
 * caller wanting a reason for a refusal has to ask for the plan first.
 */
#include "app/precise/output_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "rectify/lens_model.h"
#include "rectify/quad_check.h"

namespace texcut {

namespace {

std::optional<double> ParsePositive(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The number has to reach the end of the text, so "2x" and "2 " are refused. `!(v > 0)` turns
  // away zero and negatives.
  if (end != text.c_str() + text.size() || !std::isfinite(v) || !(v > 0)) return std::nullopt;
  return v;
}

// The classic square holds corners from 0 to N only.
std::int32_t ToSquare(double v, std::int32_t n, std::int32_t side) {
  // Scales a picture coordinate to the square and rounds it: 150 on a side of 300 with N = 256
  // gives 128. A corner at 400 would give 341 and is held at 256.
  return static_cast<std::int32_t>(std::clamp(std::round(v * n / side), 0.0, double(n)));
}

}  // namespace

OutputSettings WithEvenLight(OutputSettings settings, bool on) {
  // Switching on what is already on changes nothing, so a light mode other than kFlat and its
  // scale are kept.
  if (on == (settings.finish.light != LightMode::kAsShot)) return settings;
  settings.finish.light = on ? LightMode::kFlat : LightMode::kAsShot;
  // A scale means nothing without the light (and a corner file refuses it).
  settings.finish.light_scale = 0;
  return settings;
}

OutputSettings WithTileable(OutputSettings settings, bool on) {
  settings.finish.tile = on;
  return settings;
}

AspectRule EffectiveAspect(const OutputSettings& settings) {
  // With both sides given, the shape is settled and no ratio has a say; the rule returned makes
  // PlanOutput pass no aspect on.
  if (settings.size.width && settings.size.height) return AspectRule::kSquare;
  return settings.aspect;
}

std::optional<double> ParseRatio(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return ParsePositive(text);
  const auto w = ParsePositive(text.substr(0, colon));
  const auto h = ParsePositive(text.substr(colon + 1));
  if (!w || !h) return std::nullopt;
  // Two valid numbers can still divide to infinity or down to 0, so the quotient is tested again.
  // "3:2" gives 1.5.
  const double r = *w / *h;
  if (!std::isfinite(r) || !(r > 0)) return std::nullopt;
  return r;
}

OutputPlan PlanOutput(const OutputSettings& settings, const Quad& corners,
                      std::int32_t picture_width, std::int32_t picture_height, bool turned) {
  OutputPlan plan;
  // Estimated before any check, so a plan that ends in a problem carries the estimate as well.
  plan.aspect = EstimateAspect(corners, picture_width, picture_height);
  if (auto reason = CheckQuad(corners)) {
    plan.problem = "corners: " + *reason;
    plan.largest_useful = {1, 1};
    return plan;
  }
  if (settings.lens.source != LensSource::kNone && settings.mapping == Mapping::kProjective) {
    // The lens search may have left its own reason, which says more than the general text. The
    // useful size is then worked out on the corners as clicked, for a square.
    if (!settings.lens.found()) {
      plan.problem = settings.lens_problem.empty() ? "lens: not found" : settings.lens_problem;
      plan.largest_useful = LargestUsefulSize(corners, 1.0);
      return plan;
    }
    // The cut estimates the aspect on the corners straightened through the lens.
    std::string why;
    const auto pinhole = UndistortQuad(LensDistortion(*settings.lens.model, *settings.lens.frame),
                                       corners, &why);
    if (!pinhole) {
      plan.problem = "corners: " + why;
      plan.largest_useful = {1, 1};
      return plan;
    }
    // Plans again on the straightened corners with the lens taken out, which also keeps this from
    // recursing a second time. The corner check and the aspect estimate are thereby repeated on
    // the corners the cut works with.
    OutputSettings straight = settings;
    straight.lens = {};
    return PlanOutput(straight, *pinhole, picture_width, picture_height, turned);
  }
  if (settings.mapping == Mapping::kClassic) {
    const auto& s = settings.size;
    // N comes from the longer side, or from a width and height that are equal. Anything else
    // becomes 0, to be turned down by the size check.
    const std::int32_t n = s.longer.value_or(s.width && s.width == s.height ? *s.width : 0);
    if (turned) {
      // Corners on the upright picture would land elsewhere on the stored one.
      plan.problem = "the classic mapping reads the picture as stored, not turned upright by its "
                     "orientation tag: use the projective mapping";
    } else if (!IsTextureSize(n)) {
      plan.problem = "the classic mapping makes N x N textures, N a power of two from 64 to 4096";
    } else if (settings.finish.any()) {
      plan.problem = "even light and tiling finish projective cuts only";
    } else if (settings.lens.source != LensSource::kNone) {
      plan.problem = "the lens applies to the projective mapping only";
    } else if (settings.maps.any()) {
      plan.problem = "maps apply to the projective mapping only";
    } else {
      plan.size = OutputSize{n, n};
    }
    plan.largest_useful = LargestUsefulSize(corners, 1.0);
    return plan;
  }
  // Stays empty when the rule is neither automatic nor fixed, and also when the estimate or the
  // ratio is missing; ResolveOutputSize then decides from the size request alone.
  std::optional<double> aspect;
  const AspectRule rule = EffectiveAspect(settings);
  if (rule == AspectRule::kAuto) aspect = plan.aspect.aspect;
  if (rule == AspectRule::kFixed) aspect = settings.ratio;
  auto size = ResolveOutputSize(settings.size, aspect);
  if (auto* why = std::get_if<std::string>(&size)) {
    // Finishing is checked only once a size is known, as its limits depend on width and height.
    plan.problem = "size: " + *why;
  } else if (auto refused = CheckFinishing(settings.finish, std::get<OutputSize>(size).width,
                                           std::get<OutputSize>(size).height)) {
    plan.problem = *refused;
  } else {
    plan.size = std::get<OutputSize>(size);
  }
  // Uses the shape of the planned size where there is one, else the aspect, else a square, so a
  // useful size is offered beside a problem too.
  const double shown = plan.size ? static_cast<double>(plan.size->width) / plan.size->height
                                 : aspect.value_or(1.0);
  plan.largest_useful = LargestUsefulSize(corners, shown);
  return plan;
}

ProjectiveJob MakeProjectiveJob(const OutputSettings& settings, const Quad& corners,
                                const std::string& input, const std::string& output) {
  ProjectiveJob job;
  job.input = input;
  job.output = output;
  job.corners = corners;
  job.size = settings.size;
  // The rule in effect, not the one set, so the cut follows the same rule as the plan.
  job.aspect = EffectiveAspect(settings);
  job.ratio = settings.ratio;
  job.finish = settings.finish;
  job.lens = settings.lens;
  job.maps = settings.maps;
  job.filter = settings.filter;
  return job;
}

ExtractionJob MakeClassicJob(std::int32_t n, const Quad& corners, std::int32_t picture_width,
                             std::int32_t picture_height, const std::string& input,
                             const std::string& output) {
  ExtractionJob job;
  job.input = input;
  job.output = output;
  job.size = n;
  Point p[4];
  for (int i = 0; i < 4; ++i) {
    // Each axis is scaled by its own side, so the whole picture maps onto the N x N square
    // whatever its shape.
    p[i] = {ToSquare(corners.p[i].x, n, picture_width), ToSquare(corners.p[i].y, n, picture_height)};
  }
  job.corners = CornerSet{p[0], p[1], p[2], p[3]};
  return job;
}

}  // namespace texcut
