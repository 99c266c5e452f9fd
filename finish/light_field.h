#pragma once

#include <vector>

#include "finish/plane.h"

namespace texcut {

// The coarse grid the light is estimated on: one cell per `block` x `block`
// pixels (the last row and column of cells may hold fewer), each the mean
// of its pixels.
Plane BlockMeans(const Plane& full, int block);

// The light in a coarse grid of log values: a robust quadratic surface
// (gradients, vignetting, up to the borders) plus the median, over a
// window `radius` cells from each, of what the surface leaves. A median
// keeps the step of a hard shadow edge larger than the window where a mean
// would smear it, and passes under a feature that fills less than about
// half the window: a stain stays in the surface's own colours.
// The surface is fitted jointly with a multiple of each of `cues` (the
// surface's own colours: coarse log shares of the luminance, less what the
// cast takes): a light dims every channel alike and leaves the colours, so
// the brightness that goes with a change of colour is the surface's, and
// neither the surface nor the median takes it.
Plane CoarseLight(const Plane& coarse, int radius, const std::vector<Plane>& cues = {});

// Per cell, 0 where the coarse light is smooth and 1 where it steps (by
// more than `step` in log light across two cells, as at a hard shadow's
// edge), spread one cell each way: where the light is to follow the
// texture's own edges at full size.
Plane EdgeCells(const Plane& light, float step);

// The coarse grid back at W x H pixels, bilinearly between cell centres.
Plane Upsample(const Plane& coarse, int block, std::int32_t width, std::int32_t height);

}  // namespace texcut
