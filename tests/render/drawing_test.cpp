/*
 * Paints lines, circles, ellipses, boxes and pictures onto small in-memory surfaces and checks the
 * result pixel by pixel. A Canvas ties a surface, its context and a counting owner into one
 * DrawingOutput; BeginDrawing takes that output, the Paint calls draw through its context, and the
 * tests read the surface back with GetPixel, ReadRaw or Changed. Stretched pictures are compared
 * with hand-worked means or with ReferencePixel, a slow exact average. Where a test uses a
 * Drawing, the surface is declared first, so that it outlives the Drawing pointed at it.
 */
#include "render/drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "render/device_context.h"
#include "render/halftone.h"

namespace texcut {
namespace {

constexpr ColorRef kWhite = 0x00FFFFFF;
// Red sits in the lowest byte of a ColorRef, the reverse of the 0x00RRGGBB pixel words used for
// pictures, so the two must not be mixed without a conversion such as ColorOf.
constexpr ColorRef kRed = 255;

// Stands in for the owner of an output and only counts how often it is given back. The two calls
// that would hand out a context or pixels return null, so a drawing works solely with what its
// DrawingOutput carries.
class FakeOwner : public OutputOwner {
 public:
  void ReleaseOutput() override { ++releases; }
  DeviceContext* AcquireOutput() override { return nullptr; }
  std::uint8_t* ReleaseAndLockOutput() override { return nullptr; }
  int releases = 0;
};

// A surface filled with one colour, its context, and the output that hands
// the context out.
class Canvas {
 public:
  // output_ keeps the addresses of this object's own dc_ and owner_, so a Canvas must stay where
  // it was built for as long as a Drawing uses it.
  explicit Canvas(std::int32_t width = 24, std::int32_t height = 20,
                  PixelFormat format = kDesktopFormat, ColorRef background = kWhite)
      : surface_(Surface::Create(width, height, format)), dc_(*surface_) {
    // FillRaw takes a value already in the surface's format, hence the Pack. With a 16-bit format
    // the unpacked colour would be the wrong fill.
    surface_->FillRaw(format.Pack(background));
    output_.dc = &dc_;
    output_.owner = &owner_;
    output_.pixels = surface_->data();
    output_.pitch = surface_->pitch();
    output_.width = width;
    output_.height = height;
    output_.depth = format.depth;
  }

  Surface& surface() { return *surface_; }
  DeviceContext& dc() { return dc_; }
  FakeOwner& owner() { return owner_; }
  const DrawingOutput* output() const { return &output_; }

  // The pixels that are no longer the background, row by row.
  std::vector<Point> Changed(ColorRef background = kWhite) const {
    // The comparison is made on raw values, so a pixel painted in a colour that packs to the same
    // value as the background counts as unchanged. Tests therefore draw in colours that differ
    // from the background after packing.
    const std::uint32_t raw = surface_->format().Pack(background);
    std::vector<Point> changed;
    for (std::int32_t y = 0; y < surface_->height(); ++y) {
      for (std::int32_t x = 0; x < surface_->width(); ++x) {
        if (surface_->ReadRaw(x, y) != raw) changed.push_back({x, y});
      }
    }
    return changed;
  }

 private:
  // The order of these members matters: dc_ is constructed from *surface_, so surface_ has to come
  // first, and it is then also destroyed after dc_.
  std::unique_ptr<Surface> surface_;
  DeviceContext dc_;
  FakeOwner owner_;
  DrawingOutput output_;
};

// Lists the pixels of a rectangle in the same row-by-row order as Changed, so the two can be
// compared directly. A width or height of zero or less gives an empty list.
std::vector<Point> Box(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  std::vector<Point> points;
  for (std::int32_t r = y; r < y + h; ++r) {
    for (std::int32_t c = x; c < x + w; ++c) points.push_back({c, r});
  }
  return points;
}

// Orders points by row and then by column, as Changed returns them, so a case may list its points
// in whatever order the line is walked.
std::vector<Point> Sorted(std::vector<Point> points) {
  std::sort(points.begin(), points.end(),
            [](Point a, Point b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  return points;
}

// ---- lines -------------------------------------------------------------------

struct LineCase {
  // Becomes the last part of the test's name, so it has to be unique within the suite and made of
  // letters, digits and underscores only.
  const char* name;
  Point from, to;
  std::vector<Point> expected;
};

class LineTest : public testing::TestWithParam<LineCase> {};

// Comparing the whole list of changed pixels catches extra pixels as well as missing ones.
// PaintLine has to return non-zero even for the line that misses the surface, where the expected
// list is empty.
TEST_P(LineTest, SetsExactlyTheLinePixelsWithBothEnds) {
  const LineCase& c = GetParam();
  Canvas canvas;
  Drawing drawing;
  ASSERT_NE(drawing.BeginDrawing(canvas.output()), nullptr);
  EXPECT_NE(drawing.PaintLine(c.from.x, c.from.y, c.to.x, c.to.y, 0), 0);
  EXPECT_EQ(canvas.Changed(), Sorted(c.expected));
  for (const Point p : c.expected) EXPECT_EQ(canvas.surface().GetPixel(p.x, p.y), 0u);
}

// The default canvas is 24 x 20. The clipped line from x = -5 to 40 therefore keeps columns 0 to
// 23, and the huge diagonal stops at (19, 19), the last row. Both ends belong to a line, so 10 to
// 20 makes 11 pixels. In the slanted case the exact height at x = 1 is 0.5, which goes to 1, and
// at x = 3 it is 1.5, which goes to 2.
INSTANTIATE_TEST_SUITE_P(
    Drawing, LineTest,
    testing::Values(
        LineCase{"Horizontal", {10, 10}, {20, 10}, Box(10, 10, 11, 1)},
        LineCase{"ToItself", {5, 7}, {5, 7}, {{5, 7}}},
        LineCase{"VerticalUpwards", {3, 12}, {3, 8}, Box(3, 8, 1, 5)},
        LineCase{"Diagonal", {2, 2}, {6, 6}, {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}}},
        LineCase{"AntiDiagonal", {6, 1}, {2, 5}, {{6, 1}, {5, 2}, {4, 3}, {3, 4}, {2, 5}}},
        // One pixel per column, the exact line rounded; halves towards the end.
        LineCase{"Slanted", {0, 0}, {6, 3}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}}},
        LineCase{"ClippedAtBothSides", {-5, 3}, {40, 3}, Box(0, 3, 24, 1)},
        // Only the part over the surface is walked, so this ends at once.
        LineCase{"HugeDiagonal", {-1000000000, -1000000000}, {1000000000, 1000000000},
                 {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9},
                  {10, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 14}, {15, 15}, {16, 16}, {17, 17},
                  {18, 18}, {19, 19}}},
        LineCase{"Outside", {-9, -3}, {40, -1}, {}}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(DrawingLine, ColourCurrentPenAndPositionRestored) {
  Canvas canvas;
  Drawing drawing;
  drawing.BeginDrawing(canvas.output());
  // Neither line below starts or ends at this position, so finding it again afterwards shows that
  // PaintLine puts the position back.
  canvas.dc().MoveTo(7, 8);
  drawing.PaintLine(1, 1, 4, 1, kRed);
  // BeginDrawing selected a black pen. If the red pen of the line before were still selected, this
  // line would come out red.
  drawing.PaintLine(1, 3, 4, 3, kInvalidColor);  // the current colour: black
  EXPECT_EQ(canvas.dc().position(), (Point{7, 8}));
  EXPECT_EQ(canvas.dc().pen(), Pen{0});
  for (std::int32_t x = 1; x <= 4; ++x) {
    EXPECT_EQ(canvas.surface().GetPixel(x, 1), kRed);
    EXPECT_EQ(canvas.surface().GetPixel(x, 3), 0u);
  }
  EXPECT_EQ(canvas.Changed().size(), 8u);
}

// ---- circles, ellipses and boxes ---------------------------------------------

TEST(DrawingCircle, RadiusOneIsTheTwoByTwoBoxAtTheCentre) {
  Canvas canvas;
  Drawing drawing;
  drawing.BeginDrawing(canvas.output());
  // Radius 1 is a case of its own: its box starts at the centre and covers columns 9 and 10. The
  // larger radii below cover x - r to x + r - 1, which here would be 8 and 9.
  drawing.PaintCircle(9, 6, 1, kRed);
  EXPECT_EQ(canvas.Changed(), Box(9, 6, 2, 2));
  EXPECT_EQ(canvas.surface().GetPixel(10, 7), kRed);
}

TEST(DrawingCircle, RadiusTwoStaysInItsBoxAndIsSymmetric) {
  Canvas canvas;
  Drawing drawing;
  drawing.BeginDrawing(canvas.output());
  const std::int32_t x = 10, y = 8;
  drawing.PaintCircle(x, y, 2, kRed);
  const std::vector<Point> changed = canvas.Changed();
  // The 4 x 4 box (x - 2, y - 2)..(x + 1, y + 1) without its corners.
  std::vector<Point> expected;
  for (const Point p : Box(x - 2, y - 2, 4, 4)) {
    // Dropping the four corners of the 4 x 4 box leaves 12 pixels. Box yields them row by row, so
    // expected needs no sorting.
    const bool corner = (p.x == x - 2 || p.x == x + 1) && (p.y == y - 2 || p.y == y + 1);
    if (!corner) expected.push_back(p);
  }
  EXPECT_EQ(changed, expected);
  for (const Point p : changed) {
    // The axis of symmetry runs between two pixels, not through one. With x = 10 the circle covers
    // columns 8 to 11, and 2 * 10 - 1 - 8 = 11 maps the first column to the last.
    EXPECT_EQ(canvas.surface().GetPixel(2 * x - 1 - p.x, p.y), kRed);
    EXPECT_EQ(canvas.surface().GetPixel(p.x, 2 * y - 1 - p.y), kRed);
  }
}

TEST(DrawingCircle, LargeRadiusIsSymmetricConvexAndInsideItsBox) {
  Canvas canvas(64, 64);
  Drawing drawing;
  drawing.BeginDrawing(canvas.output());
  const std::int32_t x = 30, y = 31, r = 20;
  // Outline and inside are both black here, so the circle is one solid disc and any black pixel
  // belongs to it.
  drawing.PaintCircle(x, y, r, 0);
  const std::vector<Point> changed = canvas.Changed();
  for (const Point p : changed) {
    EXPECT_TRUE(p.x >= x - r && p.x < x + r && p.y >= y - r && p.y < y + r);
    EXPECT_EQ(canvas.surface().GetPixel(2 * x - 1 - p.x, p.y), 0u);
    // Swaps the offsets from the centre. The top pixel (30, 11) has offset (0, -20) and maps to
    // (10, 31), the leftmost one.
    EXPECT_EQ(canvas.surface().GetPixel(p.y - y + x, p.x - x + y), 0u);  // a circle: transposed too
  }
  // It touches all four sides of its box, and each row is one run.
  EXPECT_EQ(canvas.surface().GetPixel(x, y - r), 0u);
  EXPECT_EQ(canvas.surface().GetPixel(x - r, y), 0u);
  EXPECT_EQ(canvas.surface().GetPixel(x + r - 1, y), 0u);
  EXPECT_EQ(canvas.surface().GetPixel(x, y + r - 1), 0u);
  for (std::int32_t row = y - r; row < y + r; ++row) {
    int runs = 0;
    for (std::int32_t c = 0; c < 64; ++c) {
      // Counts the places where a black pixel follows one that is not black. The disc's box starts
      // at column 10, so column 0 is white and the && skips the read at column -1.
      runs += canvas.surface().GetPixel(c, row) == 0 && canvas.surface().GetPixel(c - 1, row) != 0;
    }
    EXPECT_EQ(runs, 1) << row;
  }
  // Close to the true area.
  EXPECT_NEAR(static_cast<double>(changed.size()), 3.14159 * r * r, 2.0 * 3.14159 * r);
}

TEST(DrawingCircle, RadiusZeroDrawsNothing) {
  Canvas canvas;
  Drawing drawing;
  drawing.BeginDrawing(canvas.output());
  drawing.PaintCircle(5, 5, 0, kRed);
  // One zero radius is enough to make an ellipse empty, whatever the other is.
  drawing.PaintEllipse(5, 5, 3, 0, kRed);
  EXPECT_TRUE(canvas.Changed().empty());
}

TEST(DeviceContextEllipse, OutlineWithThePenInsideWithTheBrush) {
  Canvas canvas;
  DeviceContext& dc = canvas.dc();
  // Pen and brush differ from each other and from the white background, so each changed pixel
  // shows which of the two painted it.
  dc.SelectPen(Pen{kRed});
  dc.SelectBrush(Brush{0});
  dc.Ellipse({3, 2, 12, 9});
  const Surface& s = canvas.surface();
  int inside = 0;
  for (const Point p : canvas.Changed()) {
    EXPECT_TRUE(p.x >= 3 && p.x < 12 && p.y >= 2 && p.y < 9);
    // A pixel is on the outline if one of its four direct neighbours is still white; diagonal
    // neighbours do not count. The right and bottom of the rectangle, 12 and 9, are exclusive.
    const bool edge = s.GetPixel(p.x - 1, p.y) == kWhite || s.GetPixel(p.x + 1, p.y) == kWhite ||
                      s.GetPixel(p.x, p.y - 1) == kWhite || s.GetPixel(p.x, p.y + 1) == kWhite;
    EXPECT_EQ(s.GetPixel(p.x, p.y), edge ? kRed : 0u) << p.x << "," << p.y;
    inside += !edge;
  }
  // Without this the test would also pass for a shape that is all outline and never used the
  // brush.
  EXPECT_GT(inside, 10);
}

TEST(DrawingBox, SizesAndClipping) {
  struct Case {
    std::int32_t x, y, w, h;
    std::vector<Point> expected;
  };
  // The third case covers columns -2 to 1 and rows 18 to 22; on the 24 x 20 canvas columns 0 and 1
  // and rows 18 and 19 remain. A negative width is not mirrored to the other side: it paints
  // nothing.
  const Case cases[] = {
      {4, 5, 1, 1, {{4, 5}}},
      {4, 5, 3, 2, Box(4, 5, 3, 2)},
      {-2, 18, 4, 5, Box(0, 18, 2, 2)},
      {4, 5, -3, 2, {}},
      {4, 5, 3, 0, {}},
  };
  for (const Case& c : cases) {
    Canvas canvas;
    Drawing drawing;
    drawing.BeginDrawing(canvas.output());
    drawing.PaintBox(c.x, c.y, c.w, c.h, kRed);
    EXPECT_EQ(canvas.Changed(), c.expected) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    for (const Point p : c.expected) EXPECT_EQ(canvas.surface().GetPixel(p.x, p.y), kRed);
  }
}

// ---- colours and formats -----------------------------------------------------

TEST(DrawingColours, PackedIntoTheSurfaceFormat) {
  struct Case {
    PixelFormat format;
    ColorRef color;
    std::uint32_t raw;
  };
  // In 5-6-5 bits the colour 0x12, 0x34, 0x56 loses its low bits: 0x12 >> 3 = 2, 0x34 >> 2 = 13
  // and 0x56 >> 3 = 10, and (2 << 11) + (13 << 5) + 10 = 0x11AA.
  const Case cases[] = {
      {kDesktopFormat, kRed, 0x00FF0000},
      {kDesktopFormat, MakeColorRef(0x12, 0x34, 0x56), 0x00123456},
      {{16, kFormat565}, kRed, 0xF800},
      {{16, kFormat565}, MakeColorRef(0x12, 0x34, 0x56), 0x11AA},
  };
  for (const Case& c : cases) {
    Canvas canvas(16, 16, c.format);
    Drawing drawing;
    drawing.BeginDrawing(canvas.output());
    drawing.PaintBox(1, 1, 1, 1, c.color);          // a single pixel
    drawing.PaintBox(3, 1, 2, 2, c.color);          // a filled rectangle
    drawing.PaintLine(1, 5, 6, 5, c.color);         // a pen
    drawing.PaintCircle(10, 10, 3, c.color);        // pen and brush
    const std::vector<Point> changed = canvas.Changed();
    ASSERT_FALSE(changed.empty());
    for (const Point p : changed) {
      EXPECT_EQ(canvas.surface().ReadRaw(p.x, p.y), c.raw) << c.format.depth << " " << p.x << ","
                                                          << p.y;
    }
  }
}

// ---- the drawing's life ------------------------------------------------------

TEST(DrawingState, PrimitivesWithoutADrawingDoNothing) {
  Canvas canvas;
  auto picture = SourceImage::Create(SourceKind::kBitmap, 2, 2);
  Drawing drawing;
  // Captures the Drawing by reference, so the same calls are repeated in each state it goes
  // through: never begun, begun with no output, begun with an output that has no context, and
  // ended.
  auto paint_all = [&] {
    return drawing.PaintImage(picture.get(), 0, 0, 4, 4) + drawing.PaintCircle(5, 5, 3, kRed) +
           drawing.PaintEllipse(5, 5, 3, 2, kRed) + drawing.PaintBox(1, 1, 3, 3, kRed) +
           drawing.PaintLine(0, 0, 9, 9, kRed);
  };
  EXPECT_EQ(paint_all(), 0);
  EXPECT_EQ(drawing.BeginDrawing(nullptr), nullptr);
  EXPECT_EQ(paint_all(), 0);
  // A copy that lacks only the context, so the refusal that follows can come from nothing else.
  DrawingOutput without_context = *canvas.output();
  without_context.dc = nullptr;
  EXPECT_EQ(drawing.BeginDrawing(&without_context), nullptr);
  EXPECT_FALSE(drawing.drawing());
  EXPECT_EQ(paint_all(), 0);
  drawing.BeginDrawing(canvas.output());
  // This time a drawing is in progress and the missing picture alone makes the call return 0.
  EXPECT_EQ(drawing.PaintImage(nullptr, 0, 0, 4, 4), 0);
  drawing.EndDrawing();
  EXPECT_EQ(paint_all(), 0);
  EXPECT_TRUE(canvas.Changed().empty());
}

TEST(DrawingState, BeginReleasesTheOutputInProgress) {
  Canvas first, second;
  Drawing drawing;
  EXPECT_EQ(drawing.BeginDrawing(first.output()), &first.dc());
  EXPECT_EQ(first.owner().releases, 0);
  // Beginning on another output gives the first one back, once, without an EndDrawing in between.
  EXPECT_EQ(drawing.BeginDrawing(second.output()), &second.dc());
  EXPECT_EQ(first.owner().releases, 1);
  EXPECT_EQ(second.owner().releases, 0);
  drawing.PaintBox(0, 0, 1, 1, kRed);
  EXPECT_TRUE(first.Changed().empty());
  EXPECT_EQ(second.Changed().size(), 1u);
  drawing.EndDrawing();
  // Ending twice must not release the output twice; the counts below stay at one each.
  drawing.EndDrawing();
  EXPECT_EQ(first.owner().releases, 1);
  EXPECT_EQ(second.owner().releases, 1);
  EXPECT_FALSE(drawing.drawing());
}

TEST(DrawingState, ContextEndsWithTheObjectsItHadBefore) {
  Canvas canvas;
  DeviceContext& dc = canvas.dc();
  // Pen and brush get different colours, so swapping them when they are put back would show. While
  // the drawing lasts both are black, and each primitive has to return to that black; only
  // EndDrawing brings these two colours back.
  dc.SelectPen(Pen{MakeColorRef(0, 0, 200)});
  dc.SelectBrush(Brush{MakeColorRef(0, 200, 0)});
  Drawing drawing;
  drawing.BeginDrawing(canvas.output());
  EXPECT_EQ(dc.pen(), Pen{0});
  EXPECT_EQ(dc.brush(), Brush{0});
  drawing.PaintCircle(8, 8, 4, kRed);
  drawing.PaintEllipse(8, 8, 5, 2, kRed);
  drawing.PaintBox(1, 1, 3, 3, kRed);
  drawing.PaintLine(0, 0, 9, 3, kRed);
  EXPECT_EQ(dc.pen(), Pen{0});
  EXPECT_EQ(dc.brush(), Brush{0});
  drawing.EndDrawing();
  EXPECT_EQ(dc.pen(), Pen{MakeColorRef(0, 0, 200)});
  EXPECT_EQ(dc.brush(), Brush{MakeColorRef(0, 200, 0)});
}

// ---- pictures ----------------------------------------------------------------

std::unique_ptr<SourceImage> RandomPicture(SourceKind kind, std::int32_t w, std::int32_t h,
                                           unsigned seed) {
  // A fixed seed and the standard's exact definition of mt19937 give the same picture in every
  // run, so a failure can be repeated.
  auto image = SourceImage::Create(kind, w, h);
  std::mt19937 random(seed);
  // The top byte is alpha for an icon and is kept random there. For a bitmap it is cleared,
  // leaving plain 0x00RRGGBB words.
  const std::uint32_t mask = kind == SourceKind::kIcon ? 0xFFFFFFFF : 0x00FFFFFF;
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) image->row(y)[x] = random() & mask;
  }
  return image;
}

// The words are taken row by row and copied as one block, so pixels must hold w * h of them.
std::unique_ptr<SourceImage> PictureOf(SourceKind kind, std::int32_t w, std::int32_t h,
                                       const std::vector<std::uint32_t>& pixels) {
  auto image = SourceImage::Create(kind, w, h);
  std::copy(pixels.begin(), pixels.end(), image->pixels());
  return image;
}

// The colour of a 0x00RRGGBB pixel.
ColorRef ColorOf(std::uint32_t p) { return MakeColorRef(p >> 16, p >> 8, p); }

TEST(DrawingImage, OwnSizeIsCopiedExactly) {
  auto picture = RandomPicture(SourceKind::kBitmap, 5, 4, 1);
  // A zero in either size means the picture's own size for both: 7 x 0 still draws 5 x 4 and does
  // not widen the picture to 7.
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{7, 0}, std::pair{5, 4}}) {
    Canvas canvas(12, 10);
    Drawing drawing;
    drawing.BeginDrawing(canvas.output());
    EXPECT_NE(drawing.PaintImage(picture.get(), 2, 3, w, h), 0);
    // The mode left in the context tells the plain copy from the averaging stretch, which leaves
    // kHalftone.
    EXPECT_EQ(canvas.dc().stretch_mode(), StretchMode::kBlackOnWhite);
    for (std::int32_t y = 0; y < 10; ++y) {
      for (std::int32_t x = 0; x < 12; ++x) {
        const bool in = x >= 2 && x < 7 && y >= 3 && y < 7;
        EXPECT_EQ(canvas.surface().GetPixel(x, y),
                  in ? ColorOf(picture->row(y - 3)[x - 2]) : kWhite);
      }
    }
  }
}

// The exact area mean, brute force: on an axis of source x target units
// source pixel i covers [i * t, (i + 1) * t) and target pixel j covers
// [j * s, (j + 1) * s). Colours are averaged premultiplied by alpha for
// icons and drawn over `under`; the results are rounded half up.
ColorRef ReferencePixel(const SourceImage& src, std::int64_t tw, std::int64_t th, std::int64_t j,
                        std::int64_t r, ColorRef under) {
  const std::int64_t sw = src.width(), sh = src.height();
  const bool icon = src.kind() == SourceKind::kIcon;
  // The sums reach 255 * 255 * sw * sh, about 1.1e12 for the 4099 x 4097 picture below, so they
  // need 64 bits.
  std::int64_t sum[3] = {}, alpha = 0, total = 0;
  // Starts at the first source row that overlaps target row r and stops at the first one past it.
  // With 3 rows stretched to 2, target row 0 spans units 0 to 3: source row 0 gives 2 units and
  // row 1 gives 1. Target row 1 takes 1 unit of row 1 and 2 units of row 2.
  for (std::int64_t k = r * sh / th; k * th < (r + 1) * sh; ++k) {
    const std::int64_t wy = std::min((k + 1) * th, (r + 1) * sh) - std::max(k * th, r * sh);
    for (std::int64_t i = j * sw / tw; i * tw < (j + 1) * sw; ++i) {
      const std::int64_t wx = std::min((i + 1) * tw, (j + 1) * sw) - std::max(i * tw, j * sw);
      const std::uint32_t p = src.row(static_cast<std::int32_t>(k))[i];
      // A bitmap counts as fully opaque, which makes alpha equal to 255 * total and cancels the
      // share of `under` below.
      const std::int64_t a = icon ? p >> 24 : 255;
      const std::int64_t w = wx * wy;
      sum[0] += w * ((p >> 16) & 0xFF) * a;
      sum[1] += w * ((p >> 8) & 0xFF) * a;
      sum[2] += w * (p & 0xFF) * a;
      alpha += w * a;
      total += w;
    }
  }
  const std::int64_t below[3] = {RedOf(under), GreenOf(under), BlueOf(under)};
  std::int64_t out[3];
  for (int c = 0; c < 3; ++c) {
    // The colour underneath fills whatever coverage is missing. One pixel of red 255 with alpha
    // 128 over red 100 gives 255 * 128 + 100 * 127 = 45340, and 45340 / 255 rounds to 178.
    const std::int64_t n = sum[c] + below[c] * (255 * total - alpha);
    const std::int64_t d = 255 * total;
    // This is n / d rounded half up without fractions: n / d = 1 / 2 gives (2 + 2) / 4 = 1.
    out[c] = (2 * n + d) / (2 * d);
  }
  return MakeColorRef(static_cast<std::uint32_t>(out[0]), static_cast<std::uint32_t>(out[1]),
                      static_cast<std::uint32_t>(out[2]));
}

TEST(Halftone, HandWorkedMeans) {
  struct Case {
    const char* name;
    std::int32_t sw, sh;
    std::vector<std::uint32_t> source;  // grey levels
    std::int32_t tw, th;
    std::vector<std::uint32_t> expected;
  };
  // In the first case the top left block is (0 + 4 + 8 + 12) / 4 = 6, and the bottom right one,
  // 401 / 4 = 100.25, rounds down to 100. In "3 to 2" the second pixel is (60 + 2 * 91) / 3 =
  // 80.67, which rounds up to 81.
  const Case cases[] = {
      {"4x4 to 2x2: 2 x 2 blocks",
       4, 4, {0, 4, 10, 20, 8, 12, 30, 40, 1, 1, 100, 100, 1, 2, 100, 101},
       2, 2, {6, 25, 1, 100}},
      // Source pixels 2 units wide, target pixels 3: (2a + b) / 3, (b + 2c) / 3.
      {"3 to 2", 3, 1, {30, 60, 91}, 2, 1, {40, 81}},
      // Halves round up: (0 + 1) / 2 -> 1.
      {"2 to 3", 2, 1, {0, 1}, 3, 1, {0, 1, 1}},
      {"2 to 3 apart", 2, 1, {10, 20}, 3, 1, {10, 15, 20}},
      {"1 to 4", 1, 1, {77}, 4, 1, {77, 77, 77, 77}},
      {"1x3 to 1x2 vertical", 1, 3, {30, 60, 91}, 1, 2, {40, 81}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> grey;
    // Puts the level into all three channels, so one expected number serves for red, green and
    // blue.
    for (std::uint32_t v : c.source) grey.push_back(v * 0x010101);
    auto picture = PictureOf(SourceKind::kBitmap, c.sw, c.sh, grey);
    Canvas canvas(c.tw, c.th);
    Drawing drawing;
    drawing.BeginDrawing(canvas.output());
    EXPECT_NE(drawing.PaintImage(picture.get(), 0, 0, c.tw, c.th), 0);
    EXPECT_EQ(canvas.dc().stretch_mode(), StretchMode::kHalftone);
    for (std::int32_t y = 0; y < c.th; ++y) {
      for (std::int32_t x = 0; x < c.tw; ++x) {
        const std::uint32_t v = c.expected[static_cast<std::size_t>(y * c.tw + x)];
        EXPECT_EQ(canvas.surface().GetPixel(x, y), MakeColorRef(v, v, v))
            << c.name << " at " << x << "," << y;
      }
    }
  }
}

// Every pixel against the brute-force mean, over sizes that take each way
// through the stretch: few or many weights per pixel, 32- or 64-bit sums.
TEST(Halftone, MatchesTheExactAreaMean) {
  struct Case {
    std::int32_t sw, sh, tw, th;
  };
  // The sizes mix shrinking and enlarging on the two axes; 7 x 5 to 7 x 9 keeps the width, so only
  // the rows are averaged.
  const Case cases[] = {
      {37, 23, 16, 41}, {5, 7, 13, 3},   {7, 5, 7, 9},    {9001, 3, 7, 2},
      {4099, 4097, 3, 2}, {3, 2, 5, 4099},
  };
  for (const Case& c : cases) {
    auto picture = RandomPicture(SourceKind::kBitmap, c.sw, c.sh, 7);
    Canvas canvas(c.tw, c.th);
    Drawing drawing;
    drawing.BeginDrawing(canvas.output());
    drawing.PaintImage(picture.get(), 0, 0, c.tw, c.th);
    int wrong = 0;
    for (std::int32_t y = 0; y < c.th; ++y) {
      for (std::int32_t x = 0; x < c.tw; ++x) {
        // The last argument has no influence here, because a bitmap covers what is under it
        // completely.
        wrong += canvas.surface().GetPixel(x, y) != ReferencePixel(*picture, c.tw, c.th, x, y, 0);
      }
    }
    EXPECT_EQ(wrong, 0) << c.sw << "x" << c.sh << " to " << c.tw << "x" << c.th;
  }
}

TEST(Halftone, WidePictureFillsTheWholeTexture) {
  auto picture = RandomPicture(SourceKind::kBitmap, 3000, 2000, 3);
  auto texture = Surface::Create(2048, 2048, kDesktopFormat);
  // A value no colour packs to: every pixel left alone keeps it.
  texture->FillRaw(0xFF000000);
  DeviceContext dc(*texture);
  // Only the context is filled in: painting a picture needs neither an owner nor the locked
  // pixels.
  DrawingOutput output;
  output.dc = &dc;
  Drawing drawing;
  drawing.BeginDrawing(&output);
  EXPECT_NE(drawing.PaintImage(picture.get(), 0, 0, 2048, 2048), 0);
  std::int64_t untouched = 0;
  for (std::int32_t y = 0; y < 2048; ++y) {
    for (std::int32_t x = 0; x < 2048; ++x) untouched += texture->ReadRaw(x, y) >> 24 != 0;
  }
  EXPECT_EQ(untouched, 0);
  // The count above shows that every pixel was written; these points, the four corners and two
  // inside, check that the values are right.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{2047, 0}, std::pair{0, 2047},
                            std::pair{2047, 2047}, std::pair{1023, 1024}, std::pair{777, 1501}}) {
    EXPECT_EQ(texture->GetPixel(x, y), ReferencePixel(*picture, 2048, 2048, x, y, 0))
        << x << "," << y;
  }
}

TEST(Halftone, ClippedStretchShowsThatPartOfTheWholeStretch) {
  auto picture = RandomPicture(SourceKind::kBitmap, 29, 17, 5);
  // The whole 40 x 30 stretch, and the same one placed at (-13, -7) on a
  // 20 x 15 surface so that it runs off every side.
  Canvas whole(40, 30), clipped(20, 15);
  Drawing drawing;
  drawing.BeginDrawing(whole.output());
  drawing.PaintImage(picture.get(), 0, 0, 40, 30);
  // Moves the Drawing to the other surface; what was painted on the first stays there to compare
  // with.
  drawing.BeginDrawing(clipped.output());
  // Surface pixel (x, y) is pixel (x + 13, y + 7) of the whole stretch. The weights must come from
  // the full 40 x 30 size; fitting the visible part of the picture to the surface would give other
  // means.
  drawing.PaintImage(picture.get(), -13, -7, 40, 30);
  drawing.PaintImage(picture.get(), 5, 5, -40, 30);  // a negative size draws nothing
  drawing.PaintImage(picture.get(), 500, 5, 40, 30);
  for (std::int32_t y = 0; y < 15; ++y) {
    for (std::int32_t x = 0; x < 20; ++x) {
      ASSERT_EQ(clipped.surface().GetPixel(x, y), whole.surface().GetPixel(x + 13, y + 7))
          << x << "," << y;
    }
  }
}

TEST(Halftone, SixteenBitTargetGetsThePackedMean) {
  auto picture = RandomPicture(SourceKind::kBitmap, 11, 6, 9);
  const PixelFormat format{16, kFormat565};
  Canvas canvas(4, 5, format);
  Drawing drawing;
  drawing.BeginDrawing(canvas.output());
  drawing.PaintImage(picture.get(), 0, 0, 4, 5);
  for (std::int32_t y = 0; y < 5; ++y) {
    for (std::int32_t x = 0; x < 4; ++x) {
      // The mean is taken from the full 8-bit channels and packed once at the end. Averaging
      // values already cut to 5 or 6 bits could give a different result.
      EXPECT_EQ(canvas.surface().ReadRaw(x, y),
                format.Pack(ReferencePixel(*picture, 4, 5, x, y, 0)));
    }
  }
}

TEST(Halftone, RefusesOnlyWhatItCannotAverage) {
  auto picture = RandomPicture(SourceKind::kBitmap, 3, 3, 2);
  auto target = Surface::Create(4, 4, kDesktopFormat);
  const PixelRows rows{picture->pixels(), 3, 3, 3, false};
  // A target without width is a success with nothing to do, not a refusal.
  EXPECT_TRUE(StretchPixelRows(rows, *target, 0, 0, 0, 4));
  EXPECT_FALSE(StretchPixelRows(PixelRows{}, *target, 0, 0, 4, 4));
  // Claims 2^41 pixels over a buffer of nine, so the refusal has to come from the sizes alone,
  // before the first read.
  const PixelRows huge{picture->pixels(), 1 << 21, 1 << 20, 3, false};  // never read
  EXPECT_FALSE(StretchPixelRows(huge, *target, 0, 0, 4, 4));
}

// ---- icons -------------------------------------------------------------------

TEST(DrawingIcon, DrawnThroughItsAlphaOverTheSurface) {
  const ColorRef under = MakeColorRef(100, 150, 200);
  // Opaque, transparent, half and quarter covered.
  auto icon = PictureOf(SourceKind::kIcon, 2, 2,
                        {0xFF0A141E, 0x00FFFFFF, 0x80FF0000, 0x40204060});
  Canvas canvas(6, 6, kDesktopFormat, under);
  Drawing drawing;
  drawing.BeginDrawing(canvas.output());
  EXPECT_NE(drawing.PaintImage(icon.get(), 1, 2, 0, 0), 0);
  // Adding 127 before the division by 255 rounds to the nearest level. The icon's colours are not
  // premultiplied: the third pixel has red 255 at alpha 128, and blending multiplies by alpha
  // here.
  auto blend = [](std::uint32_t s, std::uint32_t d, std::uint32_t a) {
    return (s * a + d * (255 - a) + 127) / 255;
  };
  EXPECT_EQ(canvas.surface().GetPixel(1, 2), MakeColorRef(10, 20, 30));
  EXPECT_EQ(canvas.surface().GetPixel(2, 2), under);
  EXPECT_EQ(canvas.surface().GetPixel(1, 3),
            MakeColorRef(blend(255, 100, 128), blend(0, 150, 128), blend(0, 200, 128)));
  EXPECT_EQ(canvas.surface().GetPixel(2, 3),
            MakeColorRef(blend(0x20, 100, 64), blend(0x40, 150, 64), blend(0x60, 200, 64)));
  // Three of the four pixels change; the fully transparent one leaves the surface alone although
  // its colour is white.
  EXPECT_EQ(canvas.Changed(under).size(), 3u);
}

TEST(DrawingIcon, StretchedWithPremultipliedMeans) {
  const ColorRef under = MakeColorRef(90, 40, 220);
  struct Case {
    std::int32_t sw, sh, tw, th;
  };
  // The last is wide enough to need 64-bit sums along x.
  for (const auto& [sw, sh, tw, th] : {Case{7, 6, 5, 3}, Case{7, 6, 16, 16}, Case{7, 6, 2, 1},
                                      Case{66053, 2, 3, 1}}) {
    // The weights of one target pixel along x add up to the source width, so a channel times alpha
    // can sum to 66053 * 255 * 255 = 4295096325, just above 2^32 = 4294967296.
    auto icon = RandomPicture(SourceKind::kIcon, sw, sh, 11);
    Canvas canvas(16, 16, kDesktopFormat, under);
    Drawing drawing;
    drawing.BeginDrawing(canvas.output());
    EXPECT_NE(drawing.PaintImage(icon.get(), 0, 0, tw, th), 0);
    for (std::int32_t y = 0; y < 16; ++y) {
      for (std::int32_t x = 0; x < 16; ++x) {
        // The canvas is at least as large as each target, so this also checks that nothing is
        // painted beyond the stretched icon.
        const ColorRef expected =
            x < tw && y < th ? ReferencePixel(*icon, tw, th, x, y, under) : under;
        EXPECT_EQ(canvas.surface().GetPixel(x, y), expected) << tw << "x" << th << " " << x << ","
                                                             << y;
      }
    }
  }
}

}  // namespace
}  // namespace texcut
