#include <gtest/gtest.h>

#include <string>

#include "imaging/decoder_registry.h"
#include "imaging/image_store.h"
#include "imaging/standard_decoders.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

// The size read without decoding is the size the whole load gives, for
// every way in: the system loader's bitmaps and icons, and each decoder.
TEST(PictureSize, IsTheSizeTheLoadGives) {
  const std::string files[] = {
      test::TestImage("bmp/g/pal8.bmp"),    test::Fixture("ico/multi.ico"),
      test::Fixture("tga/u24_top.tga"),     test::Fixture("tiff/rgb_lzw.tif"),
      test::Fixture("png/multi_idat.png"),  test::Fixture("jpeg/progressive.jpg"),
      test::Fixture("tiff/unreadable.tif"), test::Fixture("hostile/jpeg_65500x65500.jpg"),
  };
  for (const std::string& file : files) {
    DecoderRegistry registry;
    ImageStore store(registry);
    RegisterStandardDecoders(registry);
    const auto size = store.PictureSize(file.c_str());
    const SourceHandle loaded = store.LoadPicture(1, file.c_str());
    ASSERT_EQ(size.has_value(), loaded != nullptr) << file;
    if (!size) continue;
    EXPECT_EQ(size->first, loaded->width()) << file;
    EXPECT_EQ(size->second, loaded->height()) << file;
  }
}

}  // namespace
}  // namespace texcut
