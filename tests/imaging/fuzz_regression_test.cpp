// Every input that ever made a fuzz target crash, hang, leak or run out of
// memory, loaded again through the same way in as that target. Each file's
// name starts with its target's name; the table says whether it is refused or
// what size it loads at. Memory faults show under the sanitizer build.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "imaging/decoder_registry.h"
#include "imaging/image_store.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/png_decoder.h"
#include "imaging/standard_decoders.h"
#include "imaging/system_loader.h"
#include "imaging/tga_decoder.h"
#include "imaging/tiff_decoder.h"
#include "tests/support/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define TEXCUT_WATCH_ALLOCATIONS 1
#include <atomic>
#include <cstddef>

// From the sanitizer's allocator interface (gcc ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t), void (*free_hook)(const volatile void*));
#endif

namespace texcut {
namespace {

using fuzz::InputFile;
using fuzz::PictureSize;

#if TEXCUT_WATCH_ALLOCATIONS
// The sanitizer's allocator reports every block, including those libraries
// ask for, so a load that asks for gigabytes on a header's word shows here
// although untouched memory costs nothing. Hooks stay for the process's life.
std::atomic<std::size_t> largest_block{0};

void NoteBlock(const volatile void*, std::size_t size) {
  std::size_t seen = largest_block.load();
  while (size > seen && !largest_block.compare_exchange_weak(seen, size)) {
  }
}

void NoteFree(const volatile void*) {}

const bool hooks_installed = __sanitizer_install_malloc_and_free_hooks(NoteBlock, NoteFree) != 0;

// No load of a kept input may ask for a block this large.
constexpr std::size_t kLargestFairBlock = std::size_t{1} << 30;
#endif

struct Finding {
  const char* file;  // under fixtures/fuzz/
  std::optional<PictureSize> expected;  // nothing: refused
};

// An oversized colour count once made the desktop's bitmap module ask for
// 4 GiB before refusing the file.
const Finding kFindings[] = {
    {"load_picture-bmp-palette-count", std::nullopt},
    // So did an info header claiming to be 2 GiB long.
    {"bitmap-info-header-size", std::nullopt},
    // Rows said to start 2 GiB into a 502-byte file.
    {"bitmap-pixel-offset-2-gib", std::nullopt},
    // Run-length files of a few bytes claiming pictures of up to 2^28 pixels
    // once had every row of the buffer moved and flipped, seconds of work
    // for nothing: what was not decoded stays black without it.
    {"tga-rle-17-bytes-bottom-up", PictureSize{63488, 4103}},
    {"tga-rle-55-bytes", PictureSize{13569, 10245}},
    {"tga-rle-108-bytes-near-bound", PictureSize{4096, 65288}},
    // JPEG files of under 200 bytes claiming an 8192 x 8192 frame: decoded to
    // the frame's end from what little there is, seconds under the
    // sanitizers (the fuzzing build bounds pictures lower for that reason).
    {"jpeg-8192-frame-155-bytes", PictureSize{8192, 8192}},
    {"jpeg-8192-frame-156-bytes", PictureSize{8192, 8192}},
    {"jpeg-8192-frame-178-bytes", PictureSize{8192, 8192}},
};

std::optional<PictureSize> SizeOf(const SourceImage* image) {
  if (image == nullptr) return std::nullopt;
  return PictureSize{image->width(), image->height()};
}

// The target's way in, chosen by the file name's first part.
std::optional<PictureSize> LoadAsTarget(const std::string& name, InputFile& input) {
  const std::string target = name.substr(0, name.find('-'));
  if (target == "tga") return fuzz::DecodeOnce<TgaDecoder>(input);
  if (target == "tiff") return fuzz::DecodeOnce<TiffDecoder>(input);
  if (target == "png") return fuzz::DecodeOnce<PngDecoder>(input);
  if (target == "jpeg") return fuzz::DecodeOnce<JpegDecoder>(input);
  if (target == "bitmap") return SizeOf(LoadBitmapFile(input.path()).get());
  if (target == "icon") return SizeOf(LoadIconFile(input.path()).get());
  if (target == "load_picture") {
    DecoderRegistry registry;
    RegisterStandardDecoders(registry);
    ImageStore store(registry);
    const auto size = SizeOf(store.LoadPicture(0, input.path()));
    store.FreePicture(0);
    return size;
  }
  ADD_FAILURE() << "no fuzz target named " << target;
  return std::nullopt;
}

class FuzzFinding : public testing::TestWithParam<Finding> {};

TEST_P(FuzzFinding, LoadsAsStatedWithoutFault) {
  const Finding& finding = GetParam();
  const auto bytes = test::ReadFileBytes(test::Fixture(std::string("fuzz/") + finding.file));
  ASSERT_FALSE(bytes.empty());
  InputFile input(bytes.data(), bytes.size());
  ASSERT_TRUE(input);
#if TEXCUT_WATCH_ALLOCATIONS
  ASSERT_TRUE(hooks_installed);
  largest_block = 0;
#endif
  const auto size = LoadAsTarget(finding.file, input);
#if TEXCUT_WATCH_ALLOCATIONS
  EXPECT_LT(largest_block.load(), kLargestFairBlock);
#endif
  ASSERT_EQ(size.has_value(), finding.expected.has_value())
      << (size ? "loaded, but should be refused" : "refused, but should load");
  if (size) {
    EXPECT_EQ(size->width, finding.expected->width);
    EXPECT_EQ(size->height, finding.expected->height);
  }
}

INSTANTIATE_TEST_SUITE_P(Kept, FuzzFinding, testing::ValuesIn(kFindings),
                         [](const testing::TestParamInfo<Finding>& info) {
                           std::string name = info.param.file;
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); },
                               '_');
                           return name;
                         });

// A finding kept in the folder but missing from the table would never be run.
TEST(FuzzFindings, EveryKeptInputIsInTheTable) {
  for (const auto& entry : std::filesystem::directory_iterator(test::Fixture("fuzz"))) {
    const std::string name = entry.path().filename().string();
    const bool listed = std::any_of(std::begin(kFindings), std::end(kFindings),
                                    [&](const Finding& f) { return name == f.file; });
    EXPECT_TRUE(listed) << name;
  }
}

}  // namespace
}  // namespace texcut
