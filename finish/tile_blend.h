#pragma once

#include <cstdint>

#include "finish/texture.h"
#include "finish/tile_seam.h"

namespace texcut {

// Evens out what the cuts of `plan` leave: across each cut, the step
// between the two layers is replaced by the mean of their own gradients
// there, and the difference is spread as smoothly as it can be (a Poisson
// solve) over a band of `margin` columns either side of the strip, zero at
// the band's edges. The gradients are those of the logarithm of linear
// light, so the band is evened by a smooth gain, as a change of light would
// do: a large difference between the ends (a photo's bright corner beside a
// dark one) leaves the contrast of the detail it covers as it was, where an
// added offset would flatten it on the bright side and deepen it on the
// dark one. `circle` is ComposeWrap(texture, plan); columns outside the band
// are left exactly as they are. `periodic_rows`: the rows wrap (the texture
// already tiles the other way), so a cut's last row meets its first. Every
// channel on a core of its own.
void BlendWrap(const LinearTexture& texture, const WrapPlan& plan, std::int32_t margin, bool periodic_rows,
               LinearTexture& circle);

}  // namespace texcut
