// texcut's even light against dividing by a blur, multi-scale Retinex and a
// polynomial fit of log luminance, on lit cases of textures; then the time
// of flattening 2048 x 2048 on the pool's threads.
//   bench_light [--threads N] TEXTURE.ppm...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/worker_pool.h"
#include "bench/light/light.h"
#include "finish/even_light.h"
#include "finish/finishing.h"

using namespace texcut;
using namespace texcut::bench;

namespace {

// main scores by place in the list of methods, not by name. run gets the lit texture and the light
// scale in pixels.
struct Method {
  const char* name;
  std::function<LinearTexture(const LinearTexture&, int)> run;
};

// Takes the median, so that one slow run doesn't move the result: of 5 sorted times index 2, of 3
// index 1. runs must be at least 1, or there is no time to return.
double Seconds(const std::function<void()>& f, int runs) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 0;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
    else files.push_back(argv[i]);
  }
  WorkerPool pool(threads);
  // The order matters: s[0] and s[1] below are texcut's two modes, and the loops from index 2 take
  // the rest as peers. A new peer goes at the end.
  const std::vector<Method> methods = {
      {"texcut", [](const LinearTexture& in, int scale) {
         // EvenLight changes its argument in place, so it gets a copy; the same lit texture goes
         // on to the next method.
         LinearTexture out = in;
         EvenLight(out, LightMode::kFlat, scale);
         return out;
       }},
      {"texcut-keep", [](const LinearTexture& in, int scale) {
         LinearTexture out = in;
         EvenLight(out, LightMode::kKeepColour, scale);
         return out;
       }},
      {"blur-divide", DivideByBlur},
      {"retinex", MultiScaleRetinex},
      {"poly-fit", [](const LinearTexture& in, int) { return PolynomialLogFit(in); }},
  };
  int cases = 0, beaten = 0, detail_kept = 0, uncast = 0, keep_beaten = 0;
  std::printf("%-28s %-12s %9s %9s %9s %7s\n", "case", "method", "SI-MSE", "LF-log", "LMSE", "detail");
  for (const std::string& file : files) {
    // Without a slash find_last_of gives npos, and npos + 1 is 0, so a bare name stays whole. The
    // next line cuts at the first dot: dir/oak.v2.ppm becomes oak.
    std::string name = file.substr(file.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));
    const LinearTexture albedo = ReadPpm(file);
    const int scale = DefaultLightScale(albedo.width(), albedo.height());
    for (const LitCase& c : MakeCases(name, albedo)) {
      std::vector<Scores> s;
      for (const Method& m : methods) {
        s.push_back(Score(c.albedo, m.run(c.lit, scale)));
        std::printf("%-28s %-12s %9.5f %9.4f %9.5f %7.3f\n", c.name.c_str(), m.name, s.back().si_mse,
                    s.back().lf_log, s.back().lmse, s.back().detail);
      }
      const Scores input = Score(c.albedo, c.lit);
      std::printf("%-28s %-12s %9.5f %9.4f %9.5f %7.3f\n", c.name.c_str(), "(as lit)", input.si_mse,
                  input.lf_log, input.lmse, input.detail);
      // texcut must be strictly lower than every peer in both errors; a tie loses the case.
      bool best = true;
      for (std::size_t i = 2; i < s.size(); ++i) {
        best = best && s[0].si_mse < s[i].si_mse && s[0].lf_log < s[i].lf_log;
      }
      bool keep_best = true;
      for (std::size_t i = 2; i < s.size(); ++i) {
        keep_best = keep_best && s[1].si_mse < s[i].si_mse && s[1].lf_log < s[i].lf_log;
      }
      // Keep-colour is meant to leave a cast in, so the cases with a tinted light are left out of
      // both its counts.
      if (c.name.find("colour-cast") == std::string::npos) {
        ++uncast;
        keep_beaten += keep_best;
      }
      ++cases;
      beaten += best;
      // A detail ratio of 0.98 counts as kept, 1.04 doesn't.
      detail_kept += std::abs(s[0].detail - 1) <= 0.03;
    }
  }
  std::printf("\ntexcut below every peer in SI-MSE and LF-log: %d of %d cases\n", beaten, cases);
  std::printf("texcut's fine detail within 3 %%: %d of %d cases\n", detail_kept, cases);
  std::printf("texcut keep-colour below every peer in both, cases without a cast: %d of %d\n", keep_beaten,
              uncast);

  // Speed: a 2048 x 2048 texture, the first one repeated under a gradient
  // and a shadow.
  if (!files.empty()) {
    const LinearTexture small = ReadPpm(files[0]);
    LinearTexture big(2048, 2048);
    // The modulo tiles the small texture. The light rises from 0.3 at the left to nearly 1 at the
    // right, and is cut to 0.4 of that where x + y < 2400: at x = 1024, y = 0 it is 0.65 * 0.4 =
    // 0.26.
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < 2048; ++y)
        for (int x = 0; x < 2048; ++x)
          // A gradient and a hard shadow's edge, so that every pass runs.
          big.at(c, x, y) = small.at(c, x % small.width(), y % small.height()) * (0.3f + 0.7f * x / 2048) *
                            (x + y < 2400 ? 0.4f : 1.0f);
    const auto image = ToRectifiedImage(big);
    // The conversions alone are the base of the ratios. Both EvenLight timings include them too,
    // so what exceeds 1.00 there is the cost of evening the light.
    const double convert = Seconds([&] {
      LinearTexture t = ToLinearTexture(*image);
      (void)ToRectifiedImage(t);
    }, 5);
    const double flat = Seconds([&] {
      LinearTexture t = ToLinearTexture(*image);
      EvenLight(t, LightMode::kFlat, DefaultLightScale(2048, 2048));
      (void)ToRectifiedImage(t);
    }, 5);
    const double keep = Seconds([&] {
      LinearTexture t = ToLinearTexture(*image);
      EvenLight(t, LightMode::kKeepColour, DefaultLightScale(2048, 2048));
      (void)ToRectifiedImage(t);
    }, 5);
    // This one works on the float texture directly, without the conversions in the other timings.
    const double blur = Seconds([&] { (void)DivideByBlur(big, 512); }, 3);
    std::printf("\n2048x2048 on %d threads (median of runs):\n", PoolThreads());
    std::printf("  sRGB -> linear -> sRGB only    %7.1f ms (1.00)\n", convert * 1e3);
    std::printf("  with --light flat              %7.1f ms (%.2f)\n", flat * 1e3, flat / convert);
    std::printf("  with --light keep-colour       %7.1f ms (%.2f)\n", keep * 1e3, keep / convert);
    std::printf("  peer blur-divide (one thread)  %7.1f ms (%.2f)\n", blur * 1e3, blur / convert);
  }
  return 0;
}
