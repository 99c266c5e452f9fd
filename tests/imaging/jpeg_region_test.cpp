#include "imaging/jpeg_region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "base/row_progress.h"
#include "imaging/jpeg_decoder.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

using test::FirstDifference;
using test::Fixture;
using test::ReadFileBytes;
using test::RgbImage;
using test::TempDir;
using test::WriteFileBytes;

// Every fixture of tests/fixtures/jpeg_region/ is this size.
constexpr std::int32_t kWidth = 99;
constexpr std::int32_t kHeight = 133;

std::string RegionFixture(const std::string& name) { return Fixture("jpeg_region/" + name); }

RgbImage Crop(const RgbImage& image, Rect r) {
  RgbImage out;
  out.width = r.width();
  out.height = r.height();
  for (std::int32_t y = r.top; y < r.bottom; ++y) {
    const std::uint8_t* from = image.at(r.left, y);
    out.rgb.insert(out.rgb.end(), from, from + 3 * static_cast<std::size_t>(r.width()));
  }
  return out;
}

// The whole picture decoded by the classic decoder, or by djpeg at 1/scale.
RgbImage ClassicDecode(const std::string& path) {
  JpegDecoder decoder;
  return test::DecodeDirect(decoder, path).image;
}

RgbImage Djpeg(const std::string& path, int scale) {
  const auto r = test::RunCommand("djpeg -dct int -scale 1/" + std::to_string(scale) + " -ppm " +
                                  test::ShellQuote(path) + " 2>/dev/null");
  if (r.exit_code != 0) return {};
  return test::ParsePnm(std::vector<std::uint8_t>(r.out.begin(), r.out.end()));
}

// What a region is compared with: the whole picture at the region's scale,
// from the classic decoder at full scale and from djpeg below it. Made once
// per file and scale.
const RgbImage& WholePicture(const std::string& path, int scale) {
  static std::map<std::pair<std::string, int>, RgbImage> made;
  auto [at, fresh] = made.try_emplace({path, scale});
  if (fresh) at->second = scale == 1 ? ClassicDecode(path) : Djpeg(path, scale);
  return at->second;
}

// The scaled picture's pixels that cover `needed` (picture pixels).
Rect ScaledCover(Rect needed, int scale, std::int32_t width, std::int32_t height) {
  const Rect clipped = needed.Intersect({0, 0, width, height});
  return {clipped.left / scale, clipped.top / scale, (clipped.right + scale - 1) / scale,
          (clipped.bottom + scale - 1) / scale};
}

// Where a pixel's fourth byte is not 0, or "".
std::string FourthByteFault(const SourceImage& image) {
  for (std::int32_t y = 0; y < image.height(); ++y) {
    for (std::int32_t x = 0; x < image.width(); ++x) {
      if (image.row(y)[x] >> 24 != 0) {
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + " has fourth byte " +
               std::to_string(image.row(y)[x] >> 24);
      }
    }
  }
  return "";
}

// Offset of the n-th (0 = first) marker `code` after the start of image.
std::size_t FindMarker(const std::vector<std::uint8_t>& bytes, std::uint8_t code, int n = 0) {
  for (std::size_t i = 2; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == code && n-- == 0) return i;
  }
  return bytes.size();
}

// Offset of the first byte of scan data.
std::size_t ScanDataStart(const std::vector<std::uint8_t>& bytes) {
  const std::size_t sos = FindMarker(bytes, 0xDA);
  if (sos + 3 >= bytes.size()) return bytes.size();
  return sos + 2 + (std::size_t{bytes[sos + 2]} << 8 | bytes[sos + 3]);
}

// ---- a region equals the same part of the whole picture at its scale -------

struct CropCase {
  const char* name;
  Rect needed;  // picture pixels, full scale
};
void PrintTo(const CropCase& c, std::ostream* os) {
  *os << c.name << " (" << c.needed.left << "," << c.needed.top << " to " << c.needed.right << ","
      << c.needed.bottom << ")";
}

// Sides on and off 8- and 16-pixel boundaries, the picture's edges, single
// pixels, thin strips, and rectangles reaching past the picture.
const CropCase kCrops[] = {
    {"whole", {0, 0, kWidth, kHeight}},
    {"beyond_every_edge", {-20, -7, kWidth + 50, kHeight + 3}},
    {"top_left", {0, 0, 17, 9}},
    {"bottom_right_pixel", {kWidth - 1, kHeight - 1, kWidth, kHeight}},
    {"middle_pixel", {37, 61, 38, 62}},
    {"odd_inside", {13, 41, 61, 90}},
    {"on_16_boundaries", {16, 32, 64, 96}},
    {"one_inside_16_boundaries", {17, 33, 63, 95}},
    {"one_outside_16_boundaries", {15, 31, 65, 97}},
    {"right_edge", {80, 5, kWidth, 120}},
    {"one_short_of_right_edge", {40, 10, kWidth - 1, kHeight - 1}},
    {"bottom_edge", {3, 100, 90, kHeight}},
    {"full_width_band", {0, 50, kWidth, 77}},
    {"one_row", {0, 70, kWidth, 71}},
    {"one_column", {50, 0, 51, kHeight}},
};

struct FileCase {
  const char* name;
  const char* file;
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.file; }

const FileCase kFiles[] = {
    {"s444", "s444.jpg"},
    {"s420", "s420.jpg"},
    {"s422", "s422.jpg"},
    {"s440", "s440.jpg"},
    {"grey", "grey.jpg"},
    {"s420_progressive", "s420_progressive.jpg"},
    {"s420_restart", "s420_restart.jpg"},
    {"s420_arithmetic", "s420_arithmetic.jpg"},
    {"cmyk", "cmyk.jpg"},
};

using RegionParam = std::tuple<FileCase, int, CropCase>;

class JpegRegionPixels : public ::testing::TestWithParam<RegionParam> {};

TEST_P(JpegRegionPixels, EqualTheWholePictureAtItsScale) {
  const auto& [file, scale, crop] = GetParam();
  const std::string path = RegionFixture(file.file);
  const RgbImage& whole = WholePicture(path, scale);
  ASSERT_EQ(whole.width, (kWidth + scale - 1) / scale) << "no reference picture";
  ASSERT_EQ(whole.height, (kHeight + scale - 1) / scale);

  RowProgress progress;
  std::string error;
  const auto region = DecodeJpegRegion(path.c_str(), scale, crop.needed, &progress, &error);
  ASSERT_TRUE(region.has_value()) << error;
  ASSERT_TRUE(region->pixels);
  EXPECT_EQ(error, "");
  EXPECT_EQ(region->pixels->kind(), SourceKind::kBitmap);
  EXPECT_EQ(region->picture_width, kWidth);
  EXPECT_EQ(region->picture_height, kHeight);
  EXPECT_EQ(region->scale, scale);

  const Rect cover = ScaledCover(crop.needed, scale, kWidth, kHeight);
  EXPECT_EQ(region->left, cover.left);
  EXPECT_EQ(region->top, cover.top);
  EXPECT_EQ(FirstDifference(Crop(whole, cover), test::ToRgb(*region->pixels)), "");
  EXPECT_EQ(FourthByteFault(*region->pixels), "");
  EXPECT_TRUE(progress.finished());
  EXPECT_EQ(progress.rows_done(), cover.height());
}

INSTANTIATE_TEST_SUITE_P(Files, JpegRegionPixels,
                         ::testing::Combine(::testing::ValuesIn(kFiles),
                                            ::testing::Values(1, 2, 4, 8),
                                            ::testing::ValuesIn(kCrops)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_scale" +
                                  std::to_string(std::get<1>(info.param)) + "_" +
                                  std::get<2>(info.param).name;
                         });

// What the region's place means: region pixel j at scale s is the box
// average of picture pixels [(left + j) * s, (left + j + 1) * s) each way.
// libjpeg's reduced IDCTs average the full IDCT's outputs before rounding
// and range limiting, so in a 4:4:4 picture (no chroma softening) a whole
// cell agrees within 3 levels. A cell the picture's edge cuts also averages
// the encoder's padding, made of repeated edge pixels but decoded back only
// near them: it is compared with the picture extended by its edge, within 8.
TEST(JpegRegion, ScaledPixelsAreBoxAveragesOfTheirCells) {
  const std::string path = RegionFixture("s444.jpg");
  const RgbImage& full = WholePicture(path, 1);
  ASSERT_EQ(full.width, kWidth);
  for (const int scale : {2, 4, 8}) {
    for (const Rect needed : {Rect{0, 0, kWidth, kHeight}, Rect{13, 41, 61, 90}}) {
      SCOPED_TRACE("1/" + std::to_string(scale) + " from " + std::to_string(needed.left) + "," +
                   std::to_string(needed.top));
      std::string error;
      const auto region = DecodeJpegRegion(path.c_str(), scale, needed, nullptr, &error);
      ASSERT_TRUE(region.has_value()) << error;
      const RgbImage got = test::ToRgb(*region->pixels);
      int largest = 0;       // over whole cells
      int largest_edge = 0;  // over cells the picture's edge cuts
      double total = 0;
      for (int j = 0; j < got.height; ++j) {
        for (int i = 0; i < got.width; ++i) {
          for (int c = 0; c < 3; ++c) {
            int sum = 0;
            for (int y = (region->top + j) * scale; y < (region->top + j + 1) * scale; ++y) {
              for (int x = (region->left + i) * scale; x < (region->left + i + 1) * scale; ++x) {
                sum += full.at(std::min(x, kWidth - 1), std::min(y, kHeight - 1))[c];
              }
            }
            const double mean = static_cast<double>(sum) / (scale * scale);
            const double difference = std::abs(mean - got.at(i, j)[c]);
            const bool cut = (region->left + i + 1) * scale > kWidth ||
                             (region->top + j + 1) * scale > kHeight;
            int& worst = cut ? largest_edge : largest;
            worst = std::max(worst, static_cast<int>(difference + 0.5));
            total += difference;
          }
        }
      }
      EXPECT_LE(largest, 3);
      EXPECT_LE(largest_edge, 8);
      EXPECT_LE(total / (3.0 * got.width * got.height), 1.0);
    }
  }
}

// ---- header only -------------------------------------------------------------

TEST(JpegRegion, InfoFromTheHeaderAlone) {
  struct Case {
    const char* name;
    std::string file;
    int components;
  };
  const Case cases[] = {
      {"colour", RegionFixture("s420.jpg"), 3},
      {"progressive", RegionFixture("s420_progressive.jpg"), 3},
      {"grey", RegionFixture("grey.jpg"), 1},
      {"cmyk", RegionFixture("cmyk.jpg"), 4},
      {"ycck", Fixture("jpeg/ycck.jpg"), 4},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JpegDecoder decoder;
    const test::DirectResult probed = test::DecodeDirect(decoder, c.file);
    ASSERT_TRUE(probed.accepted);
    const auto info = ReadJpegInfo(c.file.c_str());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->width, probed.width);
    EXPECT_EQ(info->height, probed.height);
    EXPECT_EQ(info->components, c.components);

    // The scan data is not needed: the file cut right after the first scan
    // header says the same.
    std::vector<std::uint8_t> bytes = ReadFileBytes(c.file);
    const std::size_t scan = ScanDataStart(bytes);
    ASSERT_LT(scan, bytes.size());
    bytes.resize(scan);
    const std::string cut = dir.file("header_only.jpg");
    WriteFileBytes(cut, bytes);
    const auto cut_info = ReadJpegInfo(cut.c_str());
    ASSERT_TRUE(cut_info.has_value());
    EXPECT_EQ(cut_info->width, info->width);
    EXPECT_EQ(cut_info->height, info->height);
  }
}

// Files that are no JPEG this program decodes: no info, and no region, with
// a reason.
TEST(JpegRegion, RefusedFiles) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;  // written to a temporary file, or
    std::string file;                 // an existing (or missing) file
  };
  const std::vector<std::uint8_t> whole = ReadFileBytes(RegionFixture("s420.jpg"));
  const Case cases[] = {
      {"missing", {}, "/nonexistent/picture.jpg"},
      {"empty", {}, ""},
      {"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'}, ""},
      {"start_marker_only", {0xFF, 0xD8}, ""},
      {"header_cut_short", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 100), ""},
      {"png", {}, Fixture("png/" + test::FilesIn(Fixture("png"), ".png").at(0))},
      {"two_components", {}, Fixture("jpeg/two_components.jpg")},
      {"past_the_size_bound", {}, Fixture("hostile/jpeg_65500x65500.jpg")},
      {"progressive_past_the_size_bound", {}, Fixture("hostile/jpeg_65500x65500_progressive.jpg")},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.file;
    if (path.empty()) {
      path = dir.file("refused.jpg");
      WriteFileBytes(path, c.bytes);
    }
    EXPECT_FALSE(ReadJpegInfo(path.c_str()).has_value());
    for (int scale : {1, 8}) {
      RowProgress progress;
      std::string error;
      EXPECT_FALSE(DecodeJpegRegion(path.c_str(), scale, {0, 0, 10, 10}, &progress, &error));
      EXPECT_NE(error, "");
      EXPECT_TRUE(progress.finished());
      EXPECT_EQ(progress.rows_done(), 0);
    }
  }
}

TEST(JpegRegion, RefusedRequests) {
  struct Case {
    const char* name;
    int scale;
    Rect needed;
  };
  const Case cases[] = {
      {"scale_0", 0, {0, 0, 10, 10}},
      {"scale_3", 3, {0, 0, 10, 10}},
      {"scale_16", 16, {0, 0, 10, 10}},
      {"scale_negative", -2, {0, 0, 10, 10}},
      {"nothing_needed", 1, {10, 10, 10, 20}},
      {"inverted", 2, {30, 30, 10, 10}},
      {"left_of_the_picture", 1, {-20, 0, 0, 10}},
      {"below_the_picture", 4, {0, kHeight, kWidth, kHeight + 40}},
  };
  const std::string path = RegionFixture("s444.jpg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(DecodeJpegRegion(path.c_str(), c.scale, c.needed, nullptr, &error));
    EXPECT_NE(error, "");
  }
}

// ---- damaged files ---------------------------------------------------------------

// A file cut in its scan data decodes as far as it goes: the region holds
// what the classic decoder makes of the same file there, above the cut and
// below it, where the library makes up the missing data.
TEST(JpegRegion, TruncatedFilesGiveWhatTheyHold) {
  TempDir dir;
  for (const char* name : {"s420.jpg", "s444.jpg", "s420_progressive.jpg", "cmyk.jpg"}) {
    const std::vector<std::uint8_t> full = ReadFileBytes(RegionFixture(name));
    const std::size_t scan = ScanDataStart(full);
    ASSERT_LT(scan, full.size());
    const std::string path = dir.file(std::string("cut_") + name);
    WriteFileBytes(path, std::vector<std::uint8_t>(full.begin(), full.begin() + (scan + full.size()) / 2));
    const RgbImage classic = ClassicDecode(path);
    ASSERT_EQ(classic.width, kWidth);
    for (const Rect needed : {Rect{0, 0, kWidth, kHeight}, Rect{5, 3, 40, 30}, Rect{20, 90, 70, 120}}) {
      SCOPED_TRACE(std::string(name) + " cut, rows " + std::to_string(needed.top) + " to " +
                   std::to_string(needed.bottom));
      std::string error;
      const auto region = DecodeJpegRegion(path.c_str(), 1, needed, nullptr, &error);
      ASSERT_TRUE(region.has_value()) << error;
      EXPECT_EQ(FirstDifference(Crop(classic, needed), test::ToRgb(*region->pixels)), "");
    }
  }
}

// A second frame header after the whole scan, in place of the end marker:
// the library fails on reading it, after the last row. The region decoder
// stops reading at its last row, so it never gets there: its rows are the
// classic decoder's (which reports the failure) and it is complete.
TEST(JpegRegion, BadMarkerAfterTheScanIsNeverReached) {
  const std::vector<std::uint8_t> full = ReadFileBytes(RegionFixture("s444.jpg"));
  const std::size_t sof = FindMarker(full, 0xC0);
  ASSERT_LT(sof + 3, full.size());
  ASSERT_EQ(full[full.size() - 1], 0xD9);
  std::vector<std::uint8_t> broken(full.begin(), full.end() - 2);
  broken.insert(broken.end(), full.begin() + sof,
                full.begin() + sof + 2 + (full[sof + 2] << 8 | full[sof + 3]));
  broken.insert(broken.end(), {0xFF, 0xD9});
  TempDir dir;
  const std::string path = dir.file("broken.jpg");
  WriteFileBytes(path, broken);

  JpegDecoder classic;
  const test::DirectResult whole = test::DecodeDirect(classic, path);
  ASSERT_TRUE(whole.accepted);
  ASSERT_FALSE(whole.complete);
  for (const Rect needed : {Rect{0, 0, kWidth, kHeight}, Rect{4, 60, 60, kHeight}}) {
    JpegRegionDecoder decoder;
    std::string error;
    ASSERT_TRUE(decoder.Open(path.c_str(), 1, needed, &error)) << error;
    EXPECT_TRUE(decoder.Decode(nullptr, &error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(decoder.rows_done(), needed.height());
    EXPECT_EQ(FirstDifference(Crop(whole.image, needed), test::ToRgb(*decoder.Take().pixels)), "");
  }
}

// A multi-scan file is read whole before the first row: an error in a later
// scan's header stops the decode before any row, and no region comes.
TEST(JpegRegion, ErrorInALaterScanGivesNoRegion) {
  std::vector<std::uint8_t> bytes = ReadFileBytes(RegionFixture("s420_progressive.jpg"));
  const std::size_t second_scan = FindMarker(bytes, 0xDA, 1);
  ASSERT_LT(second_scan + 5, bytes.size());
  bytes[second_scan + 5] = 9;  // a component the frame does not have
  TempDir dir;
  const std::string path = dir.file("bad_scan.jpg");
  WriteFileBytes(path, bytes);

  JpegRegionDecoder decoder;
  std::string error;
  ASSERT_TRUE(decoder.Open(path.c_str(), 2, {10, 10, 50, 50}, &error)) << error;
  RowProgress progress;
  EXPECT_FALSE(decoder.Decode(&progress, &error));
  EXPECT_NE(error.find("component"), std::string::npos) << error;
  EXPECT_EQ(decoder.rows_done(), 0);
  EXPECT_TRUE(progress.finished());
  EXPECT_EQ(progress.rows_done(), 0);
  // Decoding twice is refused.
  std::string again;
  EXPECT_FALSE(decoder.Decode(nullptr, &again));
  EXPECT_NE(again, "");

  RowProgress one_call;
  std::string one_call_error;
  EXPECT_FALSE(DecodeJpegRegion(path.c_str(), 2, {10, 10, 50, 50}, &one_call, &one_call_error));
  EXPECT_EQ(one_call_error, error);
  EXPECT_TRUE(one_call.finished());
}

// Files whose headers claim huge pictures: refused before anything is set up
// on their word, or decoded from the few bytes they hold, whatever the scale.
TEST(JpegRegion, HostileFiles) {
  struct Case {
    const char* file;
    bool decodes;
  };
  const Case cases[] = {
      {"hostile/jpeg_65500x65500.jpg", false},
      {"hostile/jpeg_65500x65500_progressive.jpg", false},
      {"hostile/jpeg_8192x8192_progressive.jpg", true},
      {"fuzz/jpeg-8192-frame-155-bytes", true},
      {"fuzz/jpeg-8192-frame-156-bytes", true},
      {"fuzz/jpeg-8192-frame-178-bytes", true},
  };
  for (const Case& c : cases) {
    const std::string path = Fixture(c.file);
    ASSERT_FALSE(ReadFileBytes(path).empty()) << path;
    const auto info = ReadJpegInfo(path.c_str());
    ASSERT_EQ(info.has_value(), c.decodes) << c.file;
    for (const auto& [scale, needed] : {std::pair{8, Rect{0, 0, 1 << 16, 1 << 16}},
                                        std::pair{1, Rect{3000, 5000, 3100, 5040}}}) {
      SCOPED_TRACE(std::string(c.file) + " at 1/" + std::to_string(scale));
      std::string error;
      const auto region = DecodeJpegRegion(path.c_str(), scale, needed, nullptr, &error);
      EXPECT_EQ(region.has_value(), c.decodes) << error;
      if (!region) continue;
      EXPECT_EQ(region->picture_width, info->width);
      EXPECT_EQ(region->picture_height, info->height);
      const Rect cover = ScaledCover(needed, scale, info->width, info->height);
      EXPECT_EQ(region->pixels->width(), cover.width());
      EXPECT_EQ(region->pixels->height(), cover.height());
    }
  }
}

// ---- rows as they come -------------------------------------------------------

TEST(RowProgress, WaitersSeeRowsInOrderAndWakeOnFinish) {
  RowProgress progress;
  constexpr std::int32_t kRows = 200;
  std::vector<std::int32_t> seen;
  std::int32_t after_finish = -1;
  std::thread waiter([&] {
    std::int32_t want = 1;
    while (want <= kRows) {
      const std::int32_t done = progress.WaitFor(want);
      seen.push_back(done);
      if (done < want) break;  // finished early
      want = done + 1;
    }
    // More rows than will ever come: only Finish ends the wait.
    after_finish = progress.WaitFor(kRows + 1000);
  });
  for (std::int32_t rows = 4; rows <= kRows; rows += 4) {
    progress.Publish(rows);
    progress.Publish(rows - 2);  // late, smaller counts change nothing
    if (rows % 40 == 0) std::this_thread::yield();
  }
  progress.Finish();
  waiter.join();

  ASSERT_FALSE(seen.empty());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i] % 4, 0) << "a count never published: " << seen[i];
    if (i > 0) {
      EXPECT_GT(seen[i], seen[i - 1]);
    }
  }
  EXPECT_EQ(seen.back(), kRows);
  EXPECT_EQ(after_finish, kRows);
  EXPECT_TRUE(progress.finished());
}

TEST(RowProgress, FinishWakesAWaiterBeforeAnyRow) {
  RowProgress progress;
  std::int32_t got = -1;
  std::thread waiter([&] { got = progress.WaitFor(1); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(got, -1);  // still waiting
  progress.Finish();
  waiter.join();
  EXPECT_EQ(got, 0);
}

// Another thread reads the region's rows as soon as they are published, and
// what it reads is what they finally hold: no published row changes after.
TEST(JpegRegion, PublishedRowsAreFinal) {
  for (const auto& [file, needed] : {std::pair{"s420.jpg", Rect{0, 0, kWidth, kHeight}},
                                     std::pair{"s420_progressive.jpg", Rect{7, 9, 80, 130}},
                                     std::pair{"cmyk.jpg", Rect{30, 20, 70, 133}}}) {
    SCOPED_TRACE(file);
    const std::string path = RegionFixture(file);
    JpegRegionDecoder decoder;
    std::string error;
    ASSERT_TRUE(decoder.Open(path.c_str(), 1, needed, &error)) << error;
    const SourceImage& pixels = *decoder.region().pixels;
    RowProgress progress;
    std::vector<std::uint32_t> snapshot(static_cast<std::size_t>(pixels.width()) * pixels.height());
    std::vector<std::int32_t> counts;
    std::thread reader([&] {
      std::int32_t copied = 0;
      while (true) {
        // Seen before the count: the decode may finish, with its last rows,
        // after the wait returns, and those rows must be copied too.
        const bool finished = progress.finished();
        const std::int32_t done = progress.WaitFor(copied + 1);
        counts.push_back(done);
        for (; copied < done; ++copied) {
          std::copy(pixels.row(copied), pixels.row(copied) + pixels.width(),
                    snapshot.begin() + static_cast<std::ptrdiff_t>(copied) * pixels.width());
        }
        if (done >= pixels.height() || finished) break;
      }
    });
    EXPECT_TRUE(decoder.Decode(&progress, &error)) << error;
    reader.join();

    EXPECT_EQ(counts.back(), pixels.height());
    const std::vector<std::uint32_t> final_pixels(pixels.pixels(),
                                                  pixels.pixels() + snapshot.size());
    EXPECT_EQ(snapshot, final_pixels);
    EXPECT_EQ(FirstDifference(Crop(WholePicture(path, 1), needed), test::ToRgb(pixels)), "");
  }
}

}  // namespace
}  // namespace texcut
