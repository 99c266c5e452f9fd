// fid: the tools of the fidelity benchmark, one sub-command each.
//   fid deadleaves SIDE OUT.png
//   fid zoneplate SIDE OUT.png
//   fid render TEXTURE.png TILT YAW ROLL OUTDIR   (photo.png, photo.jpg, corners.txt)
//   fid truth TEXTURE.png N OUT16.png
//   fid extract PHOTO CORNERS N OUTPREFIX [SHIFT]
//   fid metrics TRUTH16.png OUT...   (path psnr ssim dmean dmax found blocks)
#include <cstdio>
#include <string>

namespace fid {
int SceneMain(const std::string& cmd, int argc, char** argv);
int ExtractMain(const std::string& cmd, int argc, char** argv);
int MetricsMain(const std::string& cmd, int argc, char** argv);
}  // namespace fid

int main(int argc, char** argv) {
  if (argc >= 2) {
    const std::string cmd = argv[1];
    for (auto run : {fid::SceneMain, fid::ExtractMain, fid::MetricsMain}) {
      const int rc = run(cmd, argc - 2, argv + 2);
      if (rc >= 0) return rc;
    }
  }
  std::fprintf(stderr, "usage: fid deadleaves|zoneplate|render|truth|extract|metrics ...\n");
  return 2;
}
