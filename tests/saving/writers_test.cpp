#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "saving/atomic_file.h"
#include "saving/bmp_writer.h"
#include "saving/image_file.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::RgbImage;
using test::TempDir;

// A surface of `depth` bits filled with random colours, so swapped channels,
// rows or columns show and no format can compress it much. Depths other than
// 16, 24 and 32 are read through pixel queries. Pictures too large to fill
// are only for refusals, which must not read a pixel.
struct Picture {
  std::int32_t width, height;
  int depth;
  std::ptrdiff_t pitch;
  std::vector<std::uint32_t> colours;  // row by row
  std::vector<std::uint8_t> bytes;

  Picture(std::int32_t w, std::int32_t h, int d, std::ptrdiff_t slack = 0)
      : width(w), height(h), depth(d), pitch(w * (d / 8) + slack) {
    if (std::int64_t{w} * h > (1 << 20)) return;
    std::mt19937 random(static_cast<std::uint32_t>(w) * 7919U + static_cast<std::uint32_t>(h));
    colours.resize(static_cast<std::size_t>(w) * h);
    for (std::uint32_t& c : colours) c = random();
    if (!direct()) return;
    bytes.assign(static_cast<std::size_t>(pitch) * h, 0xEE);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint32_t c = Colour(x, y);
        std::uint8_t* p = bytes.data() + y * pitch + x * (d / 8);
        for (int i = 0; i < d / 8; ++i) p[i] = static_cast<std::uint8_t>(c >> (8 * i));
        if (d == 32) p[3] = 0x99;  // the unused byte must not reach the file
      }
    }
  }
  Picture(const Picture&) = delete;  // views point into it
  Picture& operator=(const Picture&) = delete;

  bool direct() const { return depth == 16 || depth == 24 || depth == 32; }
  std::uint32_t Colour(int x, int y) const {
    return colours.at(static_cast<std::size_t>(y) * width + x);
  }

  SurfaceView view() const {
    if (direct()) return {bytes.data(), width, height, pitch, depth, {}};
    return {nullptr,
            width,
            height,
            0,
            depth,
            [this](std::int32_t x, std::int32_t y) { return Colour(x, y) & 0xFFFFFF; }};  // 0x00BBGGRR
  }

  // Red, green, blue as any reader of the written file must see them.
  RgbImage Expected() const {
    RgbImage img{width, height, std::vector<std::uint8_t>(3 * std::size_t(width) * height)};
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint32_t c = Colour(x, y);
        std::uint8_t* out = &img.rgb[(std::size_t(y) * width + x) * 3];
        switch (depth) {
          case 16:  // 5-6-5, widened without filling the low bits
            out[0] = static_cast<std::uint8_t>(((c >> 11) & 0x1F) << 3);
            out[1] = static_cast<std::uint8_t>(((c >> 5) & 0x3F) << 2);
            out[2] = static_cast<std::uint8_t>((c & 0x1F) << 3);
            break;
          case 24:
          case 32:  // blue, green, red in memory
            out[0] = static_cast<std::uint8_t>(c >> 16);
            out[1] = static_cast<std::uint8_t>(c >> 8);
            out[2] = static_cast<std::uint8_t>(c);
            break;
          default:  // queries give 0x00BBGGRR
            out[0] = static_cast<std::uint8_t>(c);
            out[1] = static_cast<std::uint8_t>(c >> 8);
            out[2] = static_cast<std::uint8_t>(c >> 16);
            break;
        }
      }
    }
    return img;
  }
};

const char* Extension(ImageFileFormat format) {
  switch (format) {
    case ImageFileFormat::kBmp:
      return ".bmp";
    case ImageFileFormat::kPng:
      return ".png";
    case ImageFileFormat::kTga:
      return ".tga";
  }
  return "";
}

std::string FormatName(ImageFileFormat format) { return Extension(format) + 1; }

std::string Name(const std::string& stem, ImageFileFormat format) {
  return stem + Extension(format);
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

constexpr ImageFileFormat kAllFormats[] = {ImageFileFormat::kBmp, ImageFileFormat::kPng,
                                           ImageFileFormat::kTga};

// ---- what each format holds, read back by another decoder -------------------

struct RoundTrip {
  ImageFileFormat format;
  std::int32_t width, height;
  int depth;
  std::ptrdiff_t slack;
};

class WrittenPixels : public ::testing::TestWithParam<RoundTrip> {};

// ImageMagick reads exactly the pixels written, whatever the row padding the
// format needs (BMP pads widths 1, 3 and 5; TGA and PNG never pad).
TEST_P(WrittenPixels, ImageMagickReadsThemBack) {
  const RoundTrip c = GetParam();
  TempDir dir;
  const Picture picture(c.width, c.height, c.depth, c.slack);
  const std::string path = dir.file(Name("out", c.format));
  std::string error;
  ASSERT_TRUE(WriteImageFile(picture.view(), path.c_str(), c.format, &error)) << error;
  // ImageMagick only notes a TGA file's bottom-left origin; -auto-orient
  // applies it (and leaves the other formats as they are).
  const RgbImage got = test::DecodeWithImageMagick(path, "-auto-orient");
  ASSERT_GT(got.width, 0) << "ImageMagick could not read " << path;
  EXPECT_EQ(test::FirstDifference(picture.Expected(), got), "");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{fs::path(path).filename()});
}

std::vector<RoundTrip> RoundTrips() {
  std::vector<RoundTrip> cases;
  for (ImageFileFormat f : kAllFormats) {
    for (const auto& [w, h, depth, slack] : std::vector<std::tuple<int, int, int, int>>{
             {1, 1, 32, 0},       // the smallest picture
             {3, 2, 32, 0},       // odd widths: BMP pads each row
             {5, 3, 32, 0},       //
             {301, 4, 32, 8},     // wider, with slack at the row ends
             {2001, 180, 32, 0},  // more than the 1 MiB the writers convert at a time
             {5, 3, 24, 3},       // other depths the row reader takes
             {3, 2, 16, 2},       //
             {3, 2, 8, 0}}) {     // read through pixel queries
      cases.push_back({f, w, h, depth, slack});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, WrittenPixels, ::testing::ValuesIn(RoundTrips()),
                         [](const auto& info) {
                           const RoundTrip& c = info.param;
                           return FormatName(c.format) + "_" + std::to_string(c.width) + "x" +
                                  std::to_string(c.height) + "_depth" + std::to_string(c.depth);
                         });

// ---- the format a name asks for ---------------------------------------------

struct NameCase {
  const char* path;
  std::optional<ImageFileFormat> format;
};

TEST(FormatFromPath, ExtensionDecidesWhateverItsCase) {
  const NameCase cases[] = {
      {"a.bmp", ImageFileFormat::kBmp},
      {"A.BMP", ImageFileFormat::kBmp},
      {"/x/y/tex.Png", ImageFileFormat::kPng},
      {"out.png", ImageFileFormat::kPng},
      {"wall.TGA", ImageFileFormat::kTga},
      {"dots.in.name.tGa", ImageFileFormat::kTga},
      {"photo.jpg", std::nullopt},
      {"a.png.txt", std::nullopt},
      {"a.pngx", std::nullopt},
      {"a.pn", std::nullopt},
      {"png", std::nullopt},
      {"a.", std::nullopt},
      {".png", std::nullopt},       // a hidden file without an extension
      {"dir.png/x", std::nullopt},  // a folder's extension is not the file's
      {"dir.tga/", std::nullopt},
      {"", std::nullopt},
  };
  for (const NameCase& c : cases) EXPECT_EQ(FormatFromPath(c.path), c.format) << c.path;
}

// Each extension listed is one FormatFromPath knows, and every format is listed.
TEST(FormatFromPath, KnownExtensionsListsEachFormatOnce) {
  EXPECT_EQ(KnownExtensions(), ".bmp, .png, .tga");
  std::vector<ImageFileFormat> listed;
  std::string_view rest = KnownExtensions();
  while (!rest.empty()) {
    const std::size_t comma = rest.find(", ");
    const std::string_view extension = rest.substr(0, comma);
    const auto format = FormatFromPath("name" + std::string(extension));
    ASSERT_TRUE(format.has_value()) << extension;
    listed.push_back(*format);
    rest = comma == std::string_view::npos ? "" : rest.substr(comma + 2);
  }
  EXPECT_EQ(listed, std::vector<ImageFileFormat>(std::begin(kAllFormats), std::end(kAllFormats)));
}

// BMP goes through the BMP writer, byte for byte.
TEST(WriteImageFile, BmpIsTheBmpWritersFile) {
  TempDir dir;
  const Picture picture(7, 5, 32);
  ASSERT_EQ(WriteSurfaceBmp(picture.view(), dir.file("direct.bmp").c_str()), 1);
  ASSERT_TRUE(
      WriteImageFile(picture.view(), dir.file("chosen.bmp").c_str(), ImageFileFormat::kBmp));
  EXPECT_EQ(ReadFileBytes(dir.file("chosen.bmp")), ReadFileBytes(dir.file("direct.bmp")));
}

// The leading bytes readers rely on, whatever the name says: BMP's
// signature; PNG's 8-bit RGB, non-interlaced header; TGA's 18-byte header,
// followed by the bottom row, blue first, and nothing after the rows.
TEST(WriteImageFile, FormatGivenDecidesTheContents) {
  TempDir dir;
  const Picture bmp(4, 4, 32), png(300, 2, 32), tga(261, 3, 32);
  const std::uint32_t bottom_left = tga.Colour(0, 2);
  const struct {
    ImageFileFormat format;
    const Picture& picture;
    std::vector<std::uint8_t> start;
    std::size_t size;  // 0: compressed, any size
  } cases[] = {
      {ImageFileFormat::kBmp, bmp, {'B', 'M'}, 54 + 12 * 4},
      {ImageFileFormat::kPng,
       png,
       {0x89, 'P', 'N',  'G',  '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',  //
        0,    0,   0x01, 0x2C, 0,    0,    0,    2,                                      // 300 x 2
        8,    2,   0,    0,    0},  // 8-bit RGB, deflate, adaptive filtering, not interlaced
       0},
      {ImageFileFormat::kTga,
       tga,
       {0,
        0,
        2,  // no ID, no colour map, uncompressed true colour
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,  // colour map fields, origin
        0x05,
        0x01,
        3,
        0,
        24,
        0,  // 261 x 3, 24 bits, bottom left, no alpha
        static_cast<std::uint8_t>(bottom_left),
        static_cast<std::uint8_t>(bottom_left >> 8),
        static_cast<std::uint8_t>(bottom_left >> 16)},
       18 + 3 * 261 * 3},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("any.name");
    ASSERT_TRUE(WriteImageFile(c.picture.view(), path.c_str(), c.format)) << FormatName(c.format);
    const auto b = ReadFileBytes(path);
    ASSERT_GE(b.size(), c.start.size()) << FormatName(c.format);
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + c.start.size()), c.start)
        << FormatName(c.format);
    if (c.size != 0) {
      EXPECT_EQ(b.size(), c.size) << FormatName(c.format);
    }
  }
}

// ---- all or nothing, for every format ---------------------------------------

// Root writes into read-only folders anyway; this thread gives up that power
// while the object lives, so folder permissions count as for any user.
class WithoutDacOverride {
 public:
  WithoutDacOverride() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~(1U << CAP_DAC_OVERRIDE);
    dropped_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~WithoutDacOverride() {
    if (dropped_) syscall(SYS_capset, &header_, saved_);
  }
  WithoutDacOverride(const WithoutDacOverride&) = delete;
  WithoutDacOverride& operator=(const WithoutDacOverride&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool dropped_ = false;
};

// A file size limit for the duration: writes past it fail with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved_;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_ {};
  void (*old_handler_)(int) = nullptr;
};

class AllOrNothing : public ::testing::TestWithParam<ImageFileFormat> {
 protected:
  std::string Name(const std::string& stem) const { return texcut::Name(stem, GetParam()); }
  bool Write(const Picture& picture, const std::string& path, std::string* error) const {
    return WriteImageFile(picture.view(), path.c_str(), GetParam(), error);
  }
};

TEST_P(AllOrNothing, MissingFolderFailsWithTheReason) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(Write(Picture(4, 4, 32), dir.file("no/such/" + Name("x")), &error));
  EXPECT_NE(error.find(std::strerror(ENOENT)), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_P(AllOrNothing, ReadOnlyFolderFailsAndKeepsTheOldFile) {
  TempDir dir;
  const fs::path folder = dir.path() / "locked";
  fs::create_directory(folder);
  const std::string path = (folder / Name("old")).string();
  const std::vector<std::uint8_t> old(500, 42);
  test::WriteFileBytes(path, old);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);

  std::string error;
  bool written = true;
  int probe_errno = 0;
  {
    WithoutDacOverride guard;
    // The folder must really refuse new files, or this test would prove nothing.
    const int fd = open((folder / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    probe_errno = fd < 0 ? errno : 0;
    if (fd >= 0) close(fd);
    written = Write(Picture(4, 4, 32), path, &error);
  }
  fs::permissions(folder, fs::perms::owner_all);
  ASSERT_EQ(probe_errno, EACCES) << "the folder accepted a new file";
  EXPECT_FALSE(written);
  EXPECT_NE(error.find(std::strerror(EACCES)), std::string::npos) << error;
  EXPECT_EQ(ReadFileBytes(path), old);
  EXPECT_EQ(Entries(folder), std::vector<std::string>{Name("old")});
}

TEST_P(AllOrNothing, ExistingFileIsReplacedWhole) {
  TempDir dir;
  const Picture picture(9, 7, 32);
  const std::string fresh = dir.file(Name("fresh"));
  ASSERT_TRUE(Write(picture, fresh, nullptr));
  const std::string path = dir.file(Name("old"));
  test::WriteFileBytes(path, std::vector<std::uint8_t>(100000, 7));  // longer than the new file
  std::string error;
  ASSERT_TRUE(Write(picture, path, &error)) << error;
  EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(fresh));
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{Name("fresh"), Name("old")}));
}

// A write that fails part-way (here: the file size limit) leaves the old
// file as it was and no partial file.
TEST_P(AllOrNothing, WriteFailingPartWayKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.file(Name("keep"));
  const std::vector<std::uint8_t> old(300, 42);
  test::WriteFileBytes(path, old);
  const Picture noise(64, 64, 32);  // about 12 KB in any format
  std::string error;
  bool written = true;
  {
    FileSizeLimit limit(4096);
    written = Write(noise, path, &error);
  }
  EXPECT_FALSE(written);
  EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
  EXPECT_EQ(ReadFileBytes(path), old);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{Name("keep")});
}

TEST_P(AllOrNothing, RefusalsMakeNoFile) {
  TempDir dir;
  const Picture picture(4, 4, 32);
  const SurfaceView unreadable{nullptr, 4, 4, 0, 12, {}};
  const SurfaceView no_pixels{picture.bytes.data(), 0, 4, 16, 32, {}};
  const std::string path = dir.file(Name("x"));
  const std::string folder = dir.file(Name("folder"));
  fs::create_directory(folder);
  const struct {
    const char* what;
    SurfaceView view;
    const char* path;
  } cases[] = {
      {"no name", picture.view(), nullptr},
      {"empty name", picture.view(), ""},
      {"unreadable surface", unreadable, path.c_str()},
      {"no pixels", no_pixels, path.c_str()},
      {"a folder as target", picture.view(), folder.c_str()},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(WriteImageFile(c.view, c.path, GetParam(), &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{Name("folder")});
}

TEST_P(AllOrNothing, NewFileModeFollowsTheUmask) {
  TempDir dir;
  const mode_t saved = umask(027);
  const bool written = Write(Picture(2, 2, 32), dir.file(Name("m")), nullptr);
  umask(saved);
  ASSERT_TRUE(written);
  struct stat st {};
  ASSERT_EQ(stat(dir.file(Name("m")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

INSTANTIATE_TEST_SUITE_P(Formats, AllOrNothing, ::testing::ValuesIn(kAllFormats),
                         [](const auto& info) { return FormatName(info.param); });

// Sizes a format cannot hold are refused before any file is made, with a
// reason; the PNG case goes through libpng's own error path.
TEST(WriteImageFile, SizesTheFormatCannotHoldAreRefused) {
  TempDir dir;
  const struct {
    ImageFileFormat format;
    std::int32_t width, height;
  } cases[] = {
      {ImageFileFormat::kBmp, 40000, 40000},  // over 4 GiB: the size field is 32 bits
      {ImageFileFormat::kTga, 65536, 1},      // the size fields are 16 bits
      {ImageFileFormat::kTga, 1, 65536},      //
      {ImageFileFormat::kPng, 1000001, 1},    // past libpng's width limit
  };
  for (const auto& c : cases) {
    Picture picture(c.width, c.height, 8);  // pixel queries: no memory needed
    std::string error;
    EXPECT_FALSE(
        WriteImageFile(picture.view(), dir.file(Name("big", c.format)).c_str(), c.format, &error))
        << FormatName(c.format) << " " << c.width << "x" << c.height;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// ---- the atomic file itself -------------------------------------------------

TEST(AtomicFile, UncommittedFileLeavesNothingAndKeepsTheOld) {
  TempDir dir;
  const std::string fresh = dir.file("fresh");
  const std::string existing = dir.file("existing");
  test::WriteFileBytes(existing, {1, 2, 3});
  for (const std::string& path : {fresh, existing}) {
    AtomicFile file;
    ASSERT_TRUE(file.Open(path.c_str())) << file.error();
    EXPECT_EQ(file.replacing(), path == existing);
    ASSERT_TRUE(file.Write("new", 3));
    EXPECT_EQ(Entries(dir.path()).size(), 2u);  // "existing" and the temporary file beside
  }
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"existing"});
  EXPECT_EQ(ReadFileBytes(existing), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(AtomicFile, CommitReplacesTheTarget) {
  TempDir dir;
  const std::string path = dir.file("t");
  test::WriteFileBytes(path, std::vector<std::uint8_t>(50, 9));
  AtomicFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  ASSERT_TRUE(file.Write("abc", 3));
  ASSERT_TRUE(file.Write("de", 2));
  ASSERT_TRUE(file.Commit()) << file.error();
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(ReadFileBytes(path), (std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e'}));
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"t"});
  EXPECT_FALSE(file.Write("x", 1));  // committed files take no more bytes
}

// A failed rename (onto a folder that is not empty, made there after the
// file was opened) is reported with the system's reason, which errno still
// holds once the object is gone.
TEST(AtomicFile, FailedCommitSaysWhyAndLeavesNothing) {
  TempDir dir;
  const fs::path target = dir.path() / "busy";
  int errno_after = 0;
  std::string error;
  {
    AtomicFile file;
    ASSERT_TRUE(file.Open(target.c_str()));
    fs::create_directories(target / "inside");
    ASSERT_TRUE(file.Write("x", 1));
    EXPECT_FALSE(file.Commit());
    error = file.error();
  }
  errno_after = errno;
  EXPECT_EQ(errno_after, EISDIR);
  EXPECT_NE(error.find(std::strerror(EISDIR)), std::string::npos) << error;
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"busy"});
}

}  // namespace
}  // namespace texcut
