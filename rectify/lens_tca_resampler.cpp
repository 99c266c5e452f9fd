// The cut with colour fringes in one pass: each output pixel's footprint
// from green's mapping, laid about each channel's own place (tca_taps.h).
#include <vector>

#include "rectify/footprint.h"
#include "rectify/lens_resampler.h"
#include "rectify/lens_tiles.h"
#include "rectify/tca_taps.h"

namespace texcut {

bool RectifyThroughLensTca(const RectifySource& source, const LensMapping& mapping,
                           const LensTca& tca, RectifiedImage& out, RowProgress* progress,
                           VectorKernels kernels, StopRequest stop, ResampleFilter filter) {
  // A profile whose channels do not move is the lens cut.
  if (tca.red.Identity() && tca.blue.Identity()) {
    return RectifyThroughLens(source, mapping, out, progress, kernels, stop, filter);
  }
  const FilterKernels k = PickFilterKernels(filter, kernels);
  const TcaOutputRowFn output_row = PickTcaOutputRow(filter, kernels);
  const OrientedChannelsFn oriented = PickTcaOriented(filter, kernels);
  const double inv_scale = 1.0 / source.scale;
  // Each tile gets a homography for each channel, all within the tiles'
  // tolerance of their mappings: green's in to_picture, red's and blue's
  // in `more`.
  const LensMapping channels[] = {mapping, mapping.Shifted(tca.red), mapping.Shifted(tca.blue)};
  return CutThroughLensTiles(channels, source, out, progress, stop,
                             [&](std::uint32_t* row, std::int32_t v, const LensTile& t,
                                 std::vector<std::int32_t>& rest) {
    const Homography* by_channel[3] = {&t.more[1], &*t.to_picture, &t.more[0]};
    const double y = v - t.v0 + 0.5;
    Footprint fp;
    ChannelCentres centres;
    auto general = [&](std::int32_t u) {
      if (!OutputFootprint(*t.to_picture, u, v - t.v0, source.scale, source.left, source.top,
                           k.lobes, fp)) {
        row[t.u0 + u] = 0;
        return;
      }
      for (int c = 0; c < 3; ++c) {
        const PointF p = by_channel[c]->Map(u + 0.5, y);
        centres.qx[c] = p.x * inv_scale - source.left;
        centres.qy[c] = p.y * inv_scale - source.top;
      }
      row[t.u0 + u] = TcaPixel(k, oriented, source.pixels, source.width, source.height, source.stride, fp, centres);
    };
    if (output_row == nullptr) {
      for (std::int32_t u = 0; u < t.w; ++u) general(u);
      return;
    }
    const TcaOutputRow job{{source.pixels, source.width, source.height, source.stride,
                            t.to_picture->coefficients().data(), inv_scale,
                            static_cast<double>(source.left), static_cast<double>(source.top), y,
                            row + t.u0, 0, t.w},
                           t.more[1].coefficients().data(),
                           t.more[0].coefficients().data()};
    const std::int32_t left_over = output_row(job, rest.data());
    for (std::int32_t i = 0; i < left_over; ++i) general(rest[static_cast<std::size_t>(i)]);
  });
}

}  // namespace texcut
