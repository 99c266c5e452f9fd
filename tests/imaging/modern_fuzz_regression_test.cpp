// Every input that ever made a fuzz target of the modern decoders or the
// photo metadata readers fail, loaded again through that target's way in
// (the file name's first part names it). Memory faults show under the
// sanitizer build.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "fuzz/fuzz_input.h"
#include "imaging/avif_decoder.h"
#include "imaging/heif_decoder.h"
#include "imaging/jxl_decoder.h"
#include "imaging/photo_metadata.h"
#include "imaging/webp_decoder.h"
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

#if TEXCUT_WATCH_ALLOCATIONS
// Every block the sanitizer's allocator hands out, libraries' included: a
// load that asks for a gigabyte on a header's word shows here.
std::atomic<std::size_t> largest_block{0};
void NoteBlock(const volatile void*, std::size_t size) {
  std::size_t seen = largest_block.load();
  while (size > seen && !largest_block.compare_exchange_weak(seen, size)) {
  }
}
void NoteFree(const volatile void*) {}
const bool hooks_installed = __sanitizer_install_malloc_and_free_hooks(NoteBlock, NoteFree) != 0;
// No load of a kept input may ask for a block this large.
constexpr std::size_t kLargestFairBlock = std::size_t{64} << 20;
#endif
using fuzz::PictureSize;

struct Finding {
  const char* file;  // under fixtures/fuzz_modern/
  std::optional<PictureSize> expected;  // nothing: refused
  // The target whose way in it takes, when not the one its name starts with.
  const char* target = nullptr;
};

const Finding kFindings[] = {
    // An AVIF whose AV1 item holds no data: libheif's dav1d plugin refuses
    // it and leaves 40 bytes of dav1d's behind (libheif issue #1753; the
    // sanitizers' leak check skips dav1d, see fuzz/lsan.supp). The decoder
    // itself must still refuse or load it with nothing leaked of its own.
    {"heif-dav1d-leak-616-bytes", PictureSize{32, 65}},
    // An AVIF that once waited over 10 s on dav1d's worker thread while the
    // fuzzing machine ran at a load of 11 on two cores; 40 runs alone took 4
    // to 202 ms. Kept so that a real hang would show.
    {"heif-dav1d-wait-under-load-624-bytes", PictureSize{256, 24}},
    // The same two AVIFs through the AVIF decoder (libavif and its own
    // dav1d), which the program gives them to: taken at the size their
    // boxes give, the empty item's decode failing.
    {"heif-dav1d-leak-616-bytes", PictureSize{32, 65}, "avif"},
    {"heif-dav1d-wait-under-load-624-bytes", PictureSize{256, 24}, "avif"},
    // A HEIC of 549 bytes whose grid descriptor (read, as libheif does, past
    // the end of its idat box) declares 14441 x 27759 pixels under an image
    // size property of 24 x 32: libheif allocated 2.4 GB for it. Refused
    // since the grid may not exceed the property.
    {"heif-grid-beyond-ispe-549-bytes", std::nullopt},
    // Another such grid (26482 x 26980 under 24 x 32) whose boxes the grid
    // reader does not follow: its picture is refused by libheif's side
    // limit, without the 1.4 GB it once asked for.
    {"heif-grid-beyond-side-limit-549-bytes", PictureSize{24, 32}},
    // A HEIC whose overlay is made of an item typed hvc0, no image at all:
    // libheif 1.15 asserts on it and ends the process. Refused beforehand.
    {"heif-overlay-of-no-image-652-bytes", std::nullopt},
    // The same through an identity whose reference's box claims more bytes
    // than its list holds; libheif reads the reference regardless.
    {"heif-identity-of-no-image-714-bytes", std::nullopt},
    // A PNG of 57 bytes with a pCAL chunk claiming 1 GiB, which libpng
    // allocated and cleared before finding the file's end: the metadata
    // reader now skips every chunk it does not read.
    {"exif-png-pcal-1-gib-57-bytes", std::nullopt},
};

std::optional<PictureSize> LoadAsTarget(const Finding& finding, InputFile& input) {
  const std::string name = finding.file;
  const std::string target = finding.target != nullptr ? finding.target : name.substr(0, name.find('-'));
  if (target == "heif") return fuzz::DecodeOnce<HeifDecoder>(input);
  if (target == "avif") return fuzz::DecodeOnce<AvifDecoder>(input);
  if (target == "webp") return fuzz::DecodeOnce<WebpDecoder>(input);
  if (target == "jxl") return fuzz::DecodeOnce<JpegXlDecoder>(input);
  if (target == "exif") {
    const PhotoMetadata meta = ReadPhotoMetadata(input.path());
    EXPECT_TRUE(meta.orientation >= 1 && meta.orientation <= 8);
    return std::nullopt;
  }
  ADD_FAILURE() << "no fuzz target named " << target;
  return std::nullopt;
}

class ModernFuzzFinding : public testing::TestWithParam<Finding> {};

TEST_P(ModernFuzzFinding, LoadsAsStatedWithoutFault) {
  const Finding& finding = GetParam();
  const auto bytes = test::ReadFileBytes(test::Fixture(std::string("fuzz_modern/") + finding.file));
  ASSERT_FALSE(bytes.empty());
  InputFile input(bytes.data(), bytes.size());
  ASSERT_TRUE(input);
#if TEXCUT_WATCH_ALLOCATIONS
  ASSERT_TRUE(hooks_installed);
  largest_block = 0;
#endif
  const auto size = LoadAsTarget(finding, input);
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

INSTANTIATE_TEST_SUITE_P(Kept, ModernFuzzFinding, testing::ValuesIn(kFindings),
                         [](const testing::TestParamInfo<Finding>& info) {
                           std::string name = info.param.file;
                           if (info.param.target != nullptr) name += std::string("_as_") + info.param.target;
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); },
                               '_');
                           return name;
                         });

// A finding kept in the folder but missing from the table would never be run.
TEST(ModernFuzzFindings, EveryKeptInputIsInTheTable) {
  for (const auto& entry : std::filesystem::directory_iterator(test::Fixture("fuzz_modern"))) {
    const std::string name = entry.path().filename().string();
    const bool listed = std::any_of(std::begin(kFindings), std::end(kFindings),
                                    [&](const Finding& f) { return name == f.file; });
    EXPECT_TRUE(listed) << name;
  }
}

}  // namespace
}  // namespace texcut
