// The precise editor's picture pyramid and texture preview.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <random>

#include "app/precise/editor_picture.h"
#include "app/precise/picture_pyramid.h"
#include "app/precise/preview.h"
#include "app/precise/preview_worker.h"
#include "rectify/homography.h"
#include "app/lens_cut.h"
#include "app/projective_extraction.h"
#include "rectify/resampler.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

// The seed fixes the picture, so a failure repeats on the next run. Neighbouring pixels are
// unrelated, which makes a sample taken one pixel off show up. The mask keeps the top byte 0, as
// the pyramid test expects of its levels.
std::unique_ptr<SourceImage> Noise(std::int32_t w, std::int32_t h, unsigned seed) {
  auto image = SourceImage::Create(SourceKind::kBitmap, w, h);
  std::mt19937 rng(seed);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) image->row(y)[x] = rng() & 0xFFFFFF;
  }
  return image;
}

// Smooth colour waves: detail every level can hold.
std::unique_ptr<SourceImage> Waves(std::int32_t w, std::int32_t h) {
  auto image = SourceImage::Create(SourceKind::kBitmap, w, h);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      // The sine stays within 127.5 ± 127, so the cast gives 0 to 254 and no channel spills into
      // its neighbour when shifted.
      const auto c = [&](double fx, double fy) {
        return static_cast<std::uint32_t>(127.5 + 127 * std::sin(fx * x + fy * y));
      };
      image->row(y)[x] = c(0.013, 0.004) << 16 | c(-0.006, 0.011) << 8 | c(0.009, 0.009);
    }
  }
  return image;
}

// Channel 0 is the lowest byte: 0x112233 gives 0x33 for c = 0 and 0x11 for c = 2.
int Channel(std::uint32_t p, int c) { return (p >> (8 * c)) & 0xFF; }

// Peak signal-to-noise ratio in decibels over the three colour channels; higher means closer. The
// loops run over the size of `a`, so `b` must be at least as large.
double Psnr(const RectifiedImage& a, const RectifiedImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      for (int c = 0; c < 3; ++c) {
        const double d = Channel(a.row(y)[x], c) - Channel(b.row(y)[x], c);
        sum += d * d;
      }
    }
  }
  const double mse = sum / (3.0 * a.width() * a.height());
  // The floor keeps identical images from dividing by zero; they come out near 168 dB. A
  // difference of 1 in every channel gives about 48 dB.
  return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-12));
}

TEST(PicturePyramid, EachLevelAveragesTwoByTwoDownToTheSmallest) {
  const auto picture = Noise(2051, 1101, 5);  // odd sides at several levels
  const PicturePyramid pyramid(*picture);
  ASSERT_EQ(pyramid.levels(), 4);  // 2051, 1026, 513, 257
  EXPECT_LE(std::max(pyramid.level(3).width, pyramid.level(3).height), kPyramidSmallest);
  for (int k = 1; k < pyramid.levels(); ++k) {
    const PyramidLevel& up = pyramid.level(k - 1);
    const PyramidLevel& l = pyramid.level(k);
    // Halving rounds up so an odd last column isn't lost: 2051 becomes 1026, not 1025.
    EXPECT_EQ(l.width, (up.width + 1) / 2);
    EXPECT_EQ(l.height, (up.height + 1) / 2);
    EXPECT_EQ(l.scale, 1 << k);
    // Every pixel of the last row and column (where odd sides repeat their
    // edge) and a spread of inner ones.
    auto check = [&](std::int32_t x, std::int32_t y) {
      const std::int32_t x0 = 2 * x, y0 = 2 * y;
      // At an odd edge the second sample falls back on the first. For x = 1025 at level 1, x0 is
      // 2050 and x1 would be 2051, past the last column, so column 2050 counts twice.
      const std::int32_t x1 = std::min(x0 + 1, up.width - 1), y1 = std::min(y0 + 1, up.height - 1);
      for (int c = 0; c < 3; ++c) {
        const int sum = Channel(up.pixels[y0 * up.stride + x0], c) + Channel(up.pixels[y0 * up.stride + x1], c) +
                        Channel(up.pixels[y1 * up.stride + x0], c) + Channel(up.pixels[y1 * up.stride + x1], c);
        // Adding 2 rounds to nearest with halves up: a sum of 9 gives 2, a sum of 10 gives 3. A
        // failed ASSERT leaves only this call of the lambda, so the loops below carry on.
        ASSERT_EQ(Channel(l.pixels[y * l.stride + x], c), (sum + 2) / 4) << k << ": " << x << "," << y;
      }
      ASSERT_EQ(l.pixels[y * l.stride + x] >> 24, 0u);
    };
    for (std::int32_t x = 0; x < l.width; ++x) check(x, l.height - 1);
    for (std::int32_t y = 0; y < l.height; ++y) check(l.width - 1, y);
    for (std::int32_t y = 0; y < l.height; y += 37) {
      for (std::int32_t x = 0; x < l.width; x += 29) check(x, y);
    }
  }
}

// Corners are placed on the picture the cut will read: upright by its
// orientation tag, in every format the cut reads.
TEST(EditorPicture, IsThePictureAsTheCutSeesIt) {
  for (const char* name : {"modern/tagged.jpg", "modern/tagged.png", "modern/tagged.webp"}) {
    const std::string path = test::Fixture(name);
    const auto picture = EditorPicture::Load(path);
    ASSERT_NE(picture, nullptr) << name;
    const auto size = ReadPictureSize(path);
    ASSERT_TRUE(size.has_value()) << name;
    EXPECT_EQ(picture->image().width(), size->width) << name;
    // A quarter turn swaps width and height, so the sizes would disagree if only one of the two
    // readers followed the tag.
    EXPECT_EQ(picture->image().height(), size->height) << name;
    EXPECT_TRUE(picture->turned()) << name;  // each carries an orientation tag
  }
  // The counterpart to the tagged files: turned() must be false for a picture that needs no
  // turning.
  const auto plain = EditorPicture::Load(test::Fixture("png/multi_idat.png"));
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->turned());
  EXPECT_EQ(EditorPicture::Load(test::Fixture("hostile/does-not-exist.png")), nullptr);
}

TEST(Preview, TheWholePictureAtItsOwnSizeIsThePicture) {
  const auto picture = Noise(96, 64, 9);
  const PicturePyramid pyramid(*picture);
  // Both sides are under the limit of 256, so the preview isn't scaled down and can be compared
  // pixel by pixel.
  for (bool exact : {true, false}) {
    const auto preview = RenderPreview(
        pyramid, {WholeQuad(96, 64), Mapping::kProjective, {96, 64}, 256, exact});
    ASSERT_TRUE(preview.has_value());
    ASSERT_EQ(preview->width(), 96);
    ASSERT_EQ(preview->height(), 64);
    int worst = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 96; ++x) {
        for (int c = 0; c < 3; ++c) {
          worst = std::max(worst, std::abs(Channel(preview->row(y)[x], c) - Channel(picture->row(y)[x], c)));
        }
      }
    }
    // Exact is the rectifier's identity; the fast sampler may round.
    EXPECT_LE(worst, exact ? 0 : 1) << "exact " << exact;
  }
}

TEST(Preview, ExactFromTheRightLevelMatchesTheFullPictureAndFastIsClose) {
  const auto picture = Waves(3000, 2000);
  const PicturePyramid pyramid(*picture);
  const Quad quad{{PointF{400, 300}, {2600, 150}, {2800, 1900}, {250, 1700}}};
  // 320 limits the longer side of the preview. The 2048 x 1536 texture shrinks by 6.4 to 320 x
  // 240, keeping its shape.
  const PreviewRequest request{quad, Mapping::kProjective, {2048, 1536}, 320, true};
  const auto exact = RenderPreview(pyramid, request);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->width(), 320);
  EXPECT_EQ(exact->height(), 240);
  // The same cut straight from the whole picture.
  auto full = RectifiedImage::Create(320, 240);
  const RectifySource source{picture->pixels(), 3000, 2000, 3000, 3000, 2000, 1, 0, 0};
  // Uses the original pixels and no pyramid level, so this reference can't share an error made in
  // building or choosing one.
  Rectify(source, *Homography::RectangleToQuad(320, 240, quad), *full);
  // 40 dB allows a mean squared error of about 6.5, an error of some 2.5 steps per channel. The
  // fast preview's 28 dB allows about 103, some 10 steps.
  EXPECT_GT(Psnr(*exact, *full), 40);
  PreviewRequest fast_request = request;
  fast_request.exact = false;
  const auto fast = RenderPreview(pyramid, fast_request);
  ASSERT_TRUE(fast.has_value());
  EXPECT_GT(Psnr(*fast, *full), 28);
  // Corners that give no mapping give no preview.
  PreviewRequest crossed = request;
  // Swapping two neighbouring corners makes two sides cross, like a bow tie.
  std::swap(crossed.corners.p[1], crossed.corners.p[2]);
  EXPECT_FALSE(RenderPreview(pyramid, crossed).has_value());
}

TEST(Preview, ThroughALensBothFollowTheCutThroughIt) {
  const auto picture = Waves(3000, 2000);
  const PicturePyramid pyramid(*picture);
  // These corners lie in the picture as the lens bent it. The reference straightens them with
  // UndistortQuad before building the homography, then hands the lens to CutGeometry, which has to
  // bend the sampling positions back.
  const Quad clicked{{PointF{300, 250}, {2700, 200}, {2800, 1800}, {200, 1750}}};
  const LensDistortion lens({LensModelKind::kPoly3, {0.1, 0, 0}}, LensfunFrame(3000, 2000));
  PreviewRequest request{clicked, Mapping::kProjective, {2048, 1536}, 320, true};
  request.lens = lens;
  // The cut through the lens straight from the whole picture.
  const CutGeometry geometry(
      *Homography::RectangleToQuad(320, 240, *UndistortQuad(lens, clicked, nullptr)), lens);
  auto full = RectifiedImage::Create(320, 240);
  const RectifySource source{picture->pixels(), 3000, 2000, 3000, 3000, 2000, 1, 0, 0};
  ASSERT_TRUE(geometry.Rectify(source, *full, nullptr, {}));
  // The same request without its lens, as a control: if it also came close to the reference, the
  // test would prove nothing about the lens.
  PreviewRequest pinhole = request;
  pinhole.lens.reset();
  for (bool exact : {true, false}) {
    request.exact = pinhole.exact = exact;
    const auto through = RenderPreview(pyramid, request);
    const auto without = RenderPreview(pyramid, pinhole);
    ASSERT_TRUE(through.has_value() && without.has_value());
    EXPECT_GT(Psnr(*through, *full), exact ? 40 : 28) << "exact " << exact;
    // The lens moves these texels by tens of pixels: without it they miss.
    EXPECT_LT(Psnr(*without, *full), 22) << "exact " << exact;
  }
}

TEST(PreviewWorker, DeliversTheLatestRequest) {
  const auto picture = Waves(800, 600);
  const PicturePyramid pyramid(*picture);
  // Declared before the worker, like the flag and the pyramid, so they are destroyed after it: its
  // callback holds references to them.
  std::promise<void> delivered;
  std::atomic<bool> once{false};
  PreviewWorker worker(pyramid, [&] {
    // A promise can be set only once and throws the second time. exchange returns the old value,
    // so just the first delivery gets through.
    if (!once.exchange(true)) delivered.set_value();
  });
  unsigned last = 0;
  for (int side = 100; side <= 140; side += 10) {
    // Only the last number is kept. Posts of 100 to 130 may be overtaken by the one of 140, which
    // is under the limit of 512 and so keeps its width.
    last = worker.Post({WholeQuad(800, 600), Mapping::kProjective, {side, side}, 512, true});
  }
  delivered.get_future().wait();
  // Whatever came first, the last request is answered in the end.
  for (;;) {
    // Take may have nothing yet or an older answer, so the loop goes on until the number matches
    // the last post.
    auto result = worker.Take();
    if (result && result->first == last) {
      ASSERT_TRUE(result->second.has_value());
      EXPECT_EQ(result->second->width(), 140);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace
}  // namespace texcut
