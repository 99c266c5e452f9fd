// fid: the tools of the fidelity benchmark, one sub-command each.
//   fid deadleaves SIDE OUT.png
//   fid zoneplate SIDE OUT.png
//   fid render TEXTURE.png TILT YAW ROLL OUTDIR [LENS]   (photo.png, photo.jpg, corners.txt;
//       through a lens also lines.txt: 5 clicks an edge, 0.5 px noise)
//   fid clicks TILT YAW ROLL LENS SEED OUT.txt   (those clicks with another seed's noise)
//   fid lenscheck LENS WIDTH HEIGHT   (the lens model against lensfun's)
//   fid truth TEXTURE.png N OUT16.png
//   fid boxtruth TEXTURE.png N OUT16.png   (the area average)
//   fid extract PHOTO CORNERS N OUTPREFIX [SHIFT]
//   fid metrics TRUTH16.png OUT...   (path psnr ssim dmean dmax found blocks)
#include <cstdio>
#include <cstring>

#include "fid.h"
#include "lens.h"

int main(int argc, char** argv) {
  static const struct {
    const char* name;
    int (*run)(int, char**);
  } kCommands[] = {{"deadleaves", fid::DeadLeaves}, {"zoneplate", fid::ZonePlate}, {"render", fid::Render},
                   {"clicks", fid::Clicks},
                   {"truth", fid::Truth},           {"extract", fid::Extract},     {"metrics", fid::Metrics},
                   {"boxtruth", fid::BoxTruth},     {"lenscheck", fid::LensCheck}};
  if (argc >= 2)
    for (const auto& c : kCommands)
      if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
  std::fprintf(stderr, "usage: fid deadleaves|zoneplate|render|clicks|truth|boxtruth|extract|metrics|lenscheck ...\n");
  return 2;
}
