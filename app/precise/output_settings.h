#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/extraction.h"
#include "app/lens_setting.h"
#include "app/output_size.h"
#include "app/projective_extraction.h"
#include "finish/finishing.h"
#include "rectify/aspect.h"
#include "rectify/quad.h"

namespace texcut {

enum class Mapping { kProjective, kClassic };

// What the precise editor's header bar sets: the texture's size, its
// width : height, the mapping and the finishing steps on the cut.
struct OutputSettings {
  Mapping mapping = Mapping::kProjective;
  SizeRequest size{std::nullopt, std::nullopt, 1024};
  AspectRule aspect = AspectRule::kAuto;
  double ratio = 1;  // for AspectRule::kFixed
  // "Even light" and "Tileable" (projective only). The editor sets the light
  // to flat at the default scale; a corner file may bring another mode or
  // scale, which is kept as it came.
  FinishOptions finish;
  // The lens the cut goes through (projective only): found(), as the cut
  // takes it and the corner file records it, or source none. One that could
  // not be found has its source without a model, and the plan says why.
  LensSetting lens;
  std::string lens_problem;
  // The maps beside the texture (projective only; output_maps.h sets them),
  // and a material a corner file may bring, kept as it came.
  MaterialOutput maps;
  // Kept as a corner file brought it, so that opening and saving it again
  // makes the same texture: the header bar does not set it.
  ResampleFilter filter = kDefaultResampleFilter;
};

// "Even light" on (flat light at the default scale) or off, anything else
// of the finishing kept.
OutputSettings WithEvenLight(OutputSettings settings, bool on);
// "Tileable" on or off.
OutputSettings WithTileable(OutputSettings settings, bool on);

// The aspect rule the cut follows: a size with both sides fixes the output,
// whatever aspect is chosen, so the aspect is then left out.
AspectRule EffectiveAspect(const OutputSettings& settings);

// A typed ratio: "1.5" or "4:3". Nothing unless positive and finite.
std::optional<double> ParseRatio(const std::string& text);

// What the settings give for the corners as they are now.
struct OutputPlan {
  std::optional<OutputSize> size;  // nothing when the settings cannot be met
  std::string problem;             // why not, in words for users
  AspectEstimate aspect;           // the surface's estimated width : height
  OutputSize largest_useful;       // at the aspect the output has
};

// `turned`: the picture is shown turned upright by its orientation tag, not
// as stored, which is how the classic cut reads it.
OutputPlan PlanOutput(const OutputSettings& settings, const Quad& corners,
                      std::int32_t picture_width, std::int32_t picture_height,
                      bool turned = false);

// The cut texcut-cli makes with the same choices: what Save runs.
ProjectiveJob MakeProjectiveJob(const OutputSettings& settings, const Quad& corners,
                                const std::string& input, const std::string& output);

// The classic job: N x N, the corners in pixels of the N x N square the
// picture is stretched over, rounded to whole ones as that mapping keeps them.
ExtractionJob MakeClassicJob(std::int32_t n, const Quad& corners, std::int32_t picture_width,
                             std::int32_t picture_height, const std::string& input,
                             const std::string& output);

}  // namespace texcut
