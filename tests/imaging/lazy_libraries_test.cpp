// The format libraries opened on first use: a run that meets none of their
// files never opens them, and the answers given without them are the
// libraries' own.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <jxl/decode.h>
#include <libheif/heif.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imaging/decoder_registry.h"
#include "imaging/image_store.h"
#include "imaging/modern_decoders.h"
#include "imaging/photo_metadata.h"
#include "tests/imaging/modern_sources.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

using test::Make;
using test::TempDir;

// Asks the dynamic loader which shared libraries the process holds before and after an ImageStore
// loads pictures, and compares the signature checks the test calls by name with those looked up in
// the libraries themselves. Loaded probes without opening anything, while Real opens a library and
// leaves it open. The loader's state belongs to the whole process, so order matters: the checks
// that nothing is loaded must come before any file or Real call that opens a library.
bool Loaded(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  // A successful RTLD_NOLOAD open still adds a reference; it is given back so that asking does not
  // keep the library loaded.
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// Looks the name up through the library's own handle, so a function of the same name in the
// program is not found instead. The handle stays open because the returned pointer is used
// afterwards; null means the library or the symbol is missing.
void* Real(const char* soname, const char* name) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  return handle != nullptr ? dlsym(handle, name) : nullptr;
}

constexpr const char* kFormatLibraries[] = {TEXCUT_SONAME_HEIF, TEXCUT_SONAME_AVIF,
                                            TEXCUT_SONAME_JXL, TEXCUT_SONAME_JXL_THREADS};

// Each test runs in a process of its own, so what it finds loaded is its
// own doing.
TEST(LazyLibraries, ClassicPicturesOpenNoFormatLibrary) {
  if (!TEXCUT_LAZY_LIBRARIES) GTEST_SKIP() << "built with the libraries loaded at start";
  // Asserted, since a library already present would make the later checks meaningless.
  for (const char* soname : kFormatLibraries) ASSERT_FALSE(Loaded(soname)) << soname;
  ASSERT_FALSE(Loaded(TEXCUT_SONAME_PIXBUF));
  TempDir dir;
  Make(dir, "convert -size 40x30 gradient:red-blue a.png && convert a.png a.jpg && "
            "convert a.png a.tif && convert a.png a.tga && convert a.png a.bmp && "
            "heif-enc -q 70 a.png -o a.heic && cjxl a.png a.jxl");
  DecoderRegistry registry;
  RegisterAllDecoders(registry);
  ImageStore store(registry);
  for (const char* name : {"a.jpg", "a.png", "a.tif", "a.tga"}) {
    EXPECT_NE(store.LoadPicture(1, dir.file(name).c_str()), nullptr) << name;
    // The result is dropped: the call is here for the libraries it might open.
    ReadPhotoMetadata(dir.file(name).c_str());
    for (const char* soname : kFormatLibraries) EXPECT_FALSE(Loaded(soname)) << name << ": " << soname;
    EXPECT_FALSE(Loaded(TEXCUT_SONAME_PIXBUF)) << name;
  }
  // Their own files open them, and decode.
  EXPECT_NE(store.LoadPicture(1, dir.file("a.bmp").c_str()), nullptr);
  EXPECT_TRUE(Loaded(TEXCUT_SONAME_PIXBUF));
  EXPECT_NE(store.LoadPicture(1, dir.file("a.heic").c_str()), nullptr);
  EXPECT_TRUE(Loaded(TEXCUT_SONAME_HEIF));
  // Has to stand before a.jxl is loaded, to show that a HEIC does not open the JPEG XL library.
  EXPECT_FALSE(Loaded(TEXCUT_SONAME_JXL));
  EXPECT_NE(store.LoadPicture(1, dir.file("a.jxl").c_str()), nullptr);
  EXPECT_TRUE(Loaded(TEXCUT_SONAME_JXL));
}

// The signature checks every load asks answer some files without the
// library; they must answer every head as the library does.
TEST(LazyLibraries, SignatureChecksAnswerAsTheLibrariesDo) {
  using HeifCheck = heif_filetype_result (*)(const std::uint8_t*, int);
  using JxlCheck = JxlSignature (*)(const std::uint8_t*, std::size_t);
  const auto heif = reinterpret_cast<HeifCheck>(Real(TEXCUT_SONAME_HEIF, "heif_check_filetype"));
  const auto jxl = reinterpret_cast<JxlCheck>(Real(TEXCUT_SONAME_JXL, "JxlSignatureCheck"));
  ASSERT_NE(heif, nullptr);
  ASSERT_NE(jxl, nullptr);
  std::vector<std::vector<std::uint8_t>> heads = {
      {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1},
      {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D},
      {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B', 'P'},
      {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'},
      {0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'},
      {0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'm', 'i', 'f', '1'},
      {1, 2, 3, 4, 'f', 't', 'y', 'p', 'x', 'x', 'x', 'x'},
      {0, 0, 0, 0x18, 'f', 't', 'y', 'q', 'h', 'e', 'i', 'c'},
      {0xFF, 0x0A, 0xFA, 0x7F},
      {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A},
      {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0B},
      {0xFF, 0x00}, {0xFF}, {0x00}, {0x00, 0x00, 0x00}, {'I', 'I', '*', 0}, {2, 0, 2, 0}};
  // And random ones near the signatures.
  std::mt19937 random(5);
  for (int i = 0; i < 3000; ++i) {
    std::vector<std::uint8_t> head(12);
    for (auto& b : head) b = static_cast<std::uint8_t>(random());
    // Values 2 and 3 leave the first byte random, so about half the heads keep it.
    const int start = static_cast<int>(random() % 4);
    if (start == 0) head[0] = 0;
    if (start == 1) head[0] = 0xFF;
    if (random() % 2 != 0) std::copy_n("ftyp", 4, head.begin() + 4);
    // With 0xFF in front this makes the bare codestream's FF 0A, in about 1 head of 12 before the
    // container step overwrites some.
    if (random() % 3 == 0) head[1] = 0x0A;
    if (random() % 4 == 0) {
      // The container's signature with at most one byte changed.
      const std::uint8_t container[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
      // Replaces all 12 bytes, so it must follow the edits above and precede the single-byte
      // change.
      std::copy_n(container, 12, head.begin());
      if (random() % 2 != 0) head[random() % 12] = static_cast<std::uint8_t>(random());
    }
    heads.push_back(head);
  }
  for (const auto& full : heads) {
    // Each prefix is asked too, the empty and the whole one included, because a short head may get
    // a "not enough bytes" answer: 12 bytes give 13 comparisons per check.
    for (std::size_t len = 0; len <= full.size(); ++len) {
      const std::uint8_t* data = full.data();
      EXPECT_EQ(heif_check_filetype(data, static_cast<int>(len)), heif(data, static_cast<int>(len)))
          << "heif, " << len << " bytes from " << int{full[0]};
      EXPECT_EQ(JxlSignatureCheck(data, len), jxl(data, len))
          << "jxl, " << len << " bytes from " << int{full[0]};
    }
  }
}

}  // namespace
}  // namespace texcut
