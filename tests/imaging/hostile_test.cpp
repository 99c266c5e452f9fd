// Files whose headers claim far more than they hold, and loads that run out of
// memory: each must be refused or loaded within the file's bytes, never crash,
// and never take more memory than the picture it yields.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/worker_pool.h"
#include "imaging/decoder_registry.h"
#include "imaging/image_decoder.h"
#include "imaging/image_store.h"
#include "imaging/standard_decoders.h"
#include "tests/support/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define TEXCUT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEXCUT_ADDRESS_SANITIZER 1
#endif
#endif

namespace texcut {
namespace {

// The address sanitizer reserves terabytes of address space for itself, so
// address-space limits and figures mean nothing under it; the loads still run
// there, for what it sees of stray reads and writes.
#ifdef TEXCUT_ADDRESS_SANITIZER
constexpr bool kAddressSpaceMeasurable = false;
#else
constexpr bool kAddressSpaceMeasurable = true;
#endif

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// A "VmSize:" or "VmPeak:" figure of this process, in bytes.
std::int64_t AddressSpace(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size())) * 1024;
  }
  return -1;
}

// What a load in a child process came to.
struct Outcome {
  bool finished = false;  // the child ran to its end (no crash, no abort)
  bool loaded = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int64_t non_black = 0;  // pixels other than 0x000000
  std::int64_t growth = -1;    // peak address space above the start, bytes
};

// Loads `path` into picture `number` in a forked child, whose address space
// may grow by at most `limit` bytes (0: by 3 GiB, a safety net only), and
// reports back. A crash, abort or uncaught exception shows as !finished.
Outcome LoadInChild(const std::string& path, std::int64_t limit, int number = 1) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    close(fds[0]);
    Outcome out;
    const std::int64_t start = AddressSpace("VmSize");
    if (kAddressSpaceMeasurable) {
      const auto cap = static_cast<rlim_t>(start + (limit > 0 ? limit : 3072 * kMiB));
      const rlimit r{cap, cap};
      setrlimit(RLIMIT_AS, &r);
    }
    {
      // Two threads, as many as a two-core machine has: each worker takes
      // a stack and a malloc arena of address space, which would make the
      // figure depend on the cores of the machine the test runs on.
      const WorkerPool pool(2);
      DecoderRegistry registry;
      ImageStore store(registry);
      RegisterStandardDecoders(registry);
      if (SourceHandle p = store.LoadPicture(number, path.c_str())) {
        out.loaded = true;
        out.width = p->width();
        out.height = p->height();
        const std::uint32_t* px = p->pixels();
        const std::size_t count = static_cast<std::size_t>(p->width()) * p->height();
        for (std::size_t i = 0; i < count; ++i) out.non_black += (px[i] & 0xFFFFFF) != 0;
      }
    }
    if (kAddressSpaceMeasurable) out.growth = AddressSpace("VmPeak") - start;
    out.finished = true;
    const bool sent = write(fds[1], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
    _exit(sent ? 0 : 3);
  }
  close(fds[1]);
  Outcome out;
  const bool got = read(fds[0], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return out;
}

struct HostileCase {
  const char* file;
  const char* claim;  // what the header says, for messages
  // Loaded at this size, or refused when 0.
  std::int32_t width;
  std::int32_t height;
  // At most this many pixels may be other than black: what the file's bytes
  // can really give (-1: anything, for data whose empty form is not black).
  std::int64_t max_non_black;
  // Address space the load may take beyond the picture it yields (the
  // DecodeBuffer or the loader's own pixels are included here).
  std::int64_t extra;
};

// The DecodeBuffer and the loaded 32-bit picture of a width x height load.
std::int64_t StoreCost(std::int64_t width, std::int64_t height) {
  if (width == 0) return 0;
  return static_cast<std::int64_t>(*DecodeBufferBytes(width, height)) + width * height * 4;
}

// Libraries and their modules take a little, and each of the store's helper
// threads (the one that readies memory, the pool's second worker) a stack
// and a malloc arena that the C library reserves for it: 72 MiB of address
// space, of which next to nothing is touched.
constexpr std::int64_t kSlack = 192 * kMiB;

const HostileCase kHostile[] = {
    {"tga_65535x65535.tga", "TGA 65535 x 65535 in 40 bytes", 0, 0, 0, 0},
    {"tga_16384x16385.tga", "TGA one row past the bound", 0, 0, 0, 0},
    // At the bound the picture is made; all but the seven pixels the file
    // holds stay black.
    {"tga_16384x16384.tga", "TGA at the bound in 40 bytes", 16384, 16384, 7, 0},
    {"png_rows_2147483647.png", "PNG of 2^31 - 1 rows", 0, 0, 0, 0},
    {"png_rows_2147483648.png", "PNG of 2^31 rows (invalid)", 0, 0, 0, 0},
    {"png_4096x4096_short.png", "PNG 4096 x 4096, stream cut short", 4096, 4096, 3 * 4096, 0},
    {"tiff_huge_width.tiff", "TIFF 2^31 - 1 wide, strips past the end", 0, 0, 0, 0},
    // The library's whole-picture raster comes on top of the store's memory.
    {"tiff_far_strips.tiff", "TIFF 8192 x 8192, strips past the end", 8192, 8192, 0,
     8192 * 8192 * 4},
    {"tiff_strip_arrays.tiff", "TIFF of 2^26 strips, arrays past the end", 0, 0, 0, 0},
    {"jpeg_65500x65500.jpg", "baseline JPEG 65500 x 65500", 0, 0, 0, 0},
    {"jpeg_65500x65500_progressive.jpg", "progressive JPEG 65500 x 65500", 0, 0, 0, 0},
    // A progressive picture keeps every coefficient (here 4:2:0, two bytes
    // each, 1.5 per pixel) until its last scan; empty blocks decode grey.
    {"jpeg_8192x8192_progressive.jpg", "progressive JPEG 8192 x 8192 in 155 bytes", 8192, 8192,
     -1, 8192 * 8192 * 3},
    {"bmp_100000x100000.bmp", "BMP 100000 x 100000 in 54 bytes", 0, 0, 0, 0},
    {"bmp_16384x16384.bmp", "BMP at the bound in 54 bytes", 0, 0, 0, 0},
    {"ico_huge_entry.ico", "ICO image 65536 x 65536", 0, 0, 0, 0},
    {"ico_entry_past_end.ico", "ICO image 2 GiB past the end", 0, 0, 0, 0},
};

class HostileFile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFile, RefusedOrLoadedWithinItsBytesAndMemory) {
  const HostileCase& c = GetParam();
  const std::string path = test::Fixture(std::string("hostile/") + c.file);
  ASSERT_FALSE(test::ReadFileBytes(path).empty()) << path;
  const Outcome out = LoadInChild(path, 0);
  ASSERT_TRUE(out.finished) << c.claim << ": the load crashed";
  if (c.width == 0) {
    EXPECT_FALSE(out.loaded) << c.claim << ": loaded as " << out.width << "x" << out.height;
  } else {
    ASSERT_TRUE(out.loaded) << c.claim;
    EXPECT_EQ(out.width, c.width) << c.claim;
    EXPECT_EQ(out.height, c.height) << c.claim;
    if (c.max_non_black >= 0) {
      EXPECT_LE(out.non_black, c.max_non_black) << c.claim;
    }
  }
  if (kAddressSpaceMeasurable) {
    const std::int64_t budget = StoreCost(c.width, c.height) + c.extra + kSlack;
    EXPECT_LE(out.growth, budget) << c.claim << ": took " << out.growth / kMiB << " MiB";
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileFile, ::testing::ValuesIn(kHostile),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// The command-line tool says so and fails, for a refused file of each kind
// of refusal: by the bound and by the decoder's own check of the header.
TEST(HostileFile, CommandLineSaysItCannotLoad) {
  test::TempDir dir;
  for (const char* file : {"tga_65535x65535.tga", "jpeg_65500x65500_progressive.jpg"}) {
    const std::string command = test::ShellQuote(TEXCUT_CLI) + " decode " +
                                test::ShellQuote(test::Fixture(std::string("hostile/") + file)) +
                                " " + test::ShellQuote(dir.file("out.bmp")) + " 2>&1";
    const test::CommandResult r = test::RunCommand(command);
    EXPECT_EQ(r.exit_code, 1) << file;
    EXPECT_NE(r.out.find("can't load image"), std::string::npos) << file << ": " << r.out;
    EXPECT_FALSE(std::ifstream(dir.file("out.bmp")).good()) << file;
  }
}

// A run-length bitmap of side x side in one colour, long enough for the
// bitmap loader to believe its size (runs of 255 pixels, two bytes each).
void WriteRunLengthBitmap(const std::string& path, std::int32_t side) {
  std::vector<std::uint8_t> rows;
  for (std::int32_t y = 0; y < side; ++y) {
    for (std::int32_t left = side; left > 0; left -= 255) {
      rows.push_back(static_cast<std::uint8_t>(std::min(left, 255)));
      rows.push_back(1);
    }
    rows.push_back(0);
    rows.push_back(0);  // end of line
  }
  rows.push_back(0);
  rows.push_back(1);  // end of bitmap
  const std::uint32_t offset = 14 + 40 + 256 * 4;
  std::vector<std::uint8_t> file(offset, 0);
  file[0] = 'B';
  file[1] = 'M';
  test::SetLe32(file, 2, offset + static_cast<std::uint32_t>(rows.size()));
  test::SetLe32(file, 10, offset);
  test::SetLe32(file, 14, 40);
  test::SetLe32(file, 18, static_cast<std::uint32_t>(side));
  test::SetLe32(file, 22, static_cast<std::uint32_t>(side));
  test::SetLe16(file, 26, 1);
  test::SetLe16(file, 28, 8);
  test::SetLe32(file, 30, 1);  // run-length, 8 bits
  test::SetLe32(file, 34, static_cast<std::uint32_t>(rows.size()));
  test::SetLe32(file, 54 + 4, 0x00C08040);  // colour 1
  file.insert(file.end(), rows.begin(), rows.end());
  test::WriteFileBytes(path, file);
}

// Pictures under the bound whose memory is not there: the allocation fails,
// and the answer is a refused picture, not a crash. The smaller limits leave
// no room for the first large block (the DecodeBuffer, the bitmap loader's
// pixels); the larger let it through and fail the picture's own. A TIFF
// raster that cannot be had only fails the decoding: the picture is made,
// black, like any other whose decoding stops early.
TEST(LoadWithoutMemory, IsRefusedNotACrash) {
  if (!kAddressSpaceMeasurable) GTEST_SKIP() << "address-space limits need a build without ASan";
  test::TempDir dir;
  const std::string bitmap = dir.file("big.bmp");
  WriteRunLengthBitmap(bitmap, 4096);
  const std::string tga = test::Fixture("hostile/tga_16384x16384.tga");
  const std::string tiff = test::Fixture("hostile/tiff_far_strips.tiff");
  struct Case {
    std::string path;
    std::int64_t limit;
    bool loads;
  };
  for (const Case& c : {Case{tga, 256 * kMiB, false}, Case{tga, 1024 * kMiB, false},
                        Case{bitmap, 32 * kMiB, false}, Case{bitmap, 96 * kMiB, false},
                        Case{tiff, 128 * kMiB, false}, Case{tiff, 600 * kMiB, true}}) {
    const Outcome out = LoadInChild(c.path, c.limit);
    ASSERT_TRUE(out.finished) << c.path << " under " << c.limit / kMiB << " MiB: crashed";
    EXPECT_EQ(out.loaded, c.loads) << c.path << " under " << c.limit / kMiB << " MiB";
    if (c.loads) {
      EXPECT_EQ(out.non_black, 0) << c.path;
    }
  }
  // With the memory there they load (the TGA and TIFF in the table above),
  // so the refusals were the memory's doing.
  const Outcome bitmap_loaded = LoadInChild(bitmap, 256 * kMiB);
  ASSERT_TRUE(bitmap_loaded.loaded);
  EXPECT_EQ(bitmap_loaded.width, 4096);
  EXPECT_EQ(bitmap_loaded.non_black, std::int64_t{4096} * 4096);
}

// A picture number whose slot table cannot be had fails the load cleanly too.
TEST(LoadWithoutMemory, SlotTableThatCannotGrow) {
  if (!kAddressSpaceMeasurable) GTEST_SKIP() << "address-space limits need a build without ASan";
  const std::string png = test::Fixture("hostile/png_4096x4096_short.png");
  const Outcome out = LoadInChild(png, 256 * kMiB, 200'000'000);
  ASSERT_TRUE(out.finished) << "crashed";
  EXPECT_FALSE(out.loaded);
  EXPECT_TRUE(LoadInChild(png, 256 * kMiB, 2).loaded);
}

}  // namespace
}  // namespace texcut
