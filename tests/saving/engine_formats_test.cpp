// The EXR, DDS and glTF writers, each file read back by a decoder of its
// own: OpenEXR's tools and library, ImageMagick and nvdecompress (level by
// level), Blender's glTF importer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>

#include "base/worker_pool.h"
#include "rectify/rectified_image.h"
#include "saving/dds_writer.h"
#include "saving/exr_writer.h"
#include "saving/gltf_material.h"
#include "saving/mip_chain.h"
#include "saving/png_writer.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

using test::ReadFileBytes;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

// Planes of floats kept together with the view of them the writers take.
struct Planes {
  std::int32_t width, height;
  // One vector for each channel, holding width * height floats row by row with no padding, so
  // texel (x, y) is at y * width + x.
  std::vector<std::vector<float>> data;
  // The view only borrows: its pointers lead into data, so the Planes must outlive it and data
  // must not be resized while a writer uses it.
  FloatPlanes view() const {
    FloatPlanes p{width, height, static_cast<int>(data.size()), {}};
    for (std::size_t c = 0; c < data.size(); ++c) p.plane[c] = data[c].data();
    return p;
  }
};

// Fills every texel of every channel with f(channel, x, y), so a test states its picture as a
// formula and can compute the expected value of any texel again.
template <typename F>
Planes Make(std::int32_t w, std::int32_t h, int channels, F f) {
  // The width is widened before the multiplication, so that the texel count is not worked out in
  // 32 bits.
  Planes p{w, h, std::vector<std::vector<float>>(channels, std::vector<float>(static_cast<std::size_t>(w) * h))};
  for (int c = 0; c < channels; ++c)
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x) p.data[c][static_cast<std::size_t>(y) * w + x] = f(c, x, y);
  return p;
}

// Codes a linear value in 0..1 as an 8-bit sRGB value. For 0.5 the power branch gives 0.7354, and
// 0.7354 * 255 rounds to 188.
int SrgbCode(double linear) {
  // Values near zero take the straight segment of the sRGB curve, which also keeps zero and
  // negative input away from the power.
  const double s = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<int>(std::lround(s * 255));
}

// ----------------------------------------------------------------- EXR ----

TEST(ExrWriter, HalfFloatsReadBackByOpenExrAndItsHeaderTool) {
  TempDir dir;
  // The values run from -0.5 to about 6.16, so a writer that clipped to 0..1 would fail. The
  // channels differ by whole steps of 1, so swapped channels would fail too.
  const Planes colour = Make(7, 5, 3, [](int c, int x, int y) { return -0.5f + 0.37f * x + 0.61f * y + c; });
  // With a width of 4, x + 4 * y is the texel's index, so no two texels share a value and a
  // shifted row or column shows.
  const Planes grey = Make(4, 9, 1, [](int, int x, int y) { return 0.05f * (x + 4 * y); });
  struct Case {
    const Planes* planes;
    std::vector<std::string> channels;
  };
  for (const Case& c : {Case{&colour, {"B", "G", "R"}}, Case{&grey, {"Y"}}}) {
    const std::string path = dir.file("map.exr");
    std::string error;
    ASSERT_TRUE(WriteExr(c.planes->view(), path.c_str(), &error)) << error;
    const auto header = RunCommand("exrheader " + ShellQuote(path));
    ASSERT_EQ(header.exit_code, 0) << "exrheader (package openexr) is needed";
    EXPECT_NE(header.out.find("zip"), std::string::npos) << header.out;
    for (const std::string& name : c.channels)
      EXPECT_NE(header.out.find(name + ", 16-bit floating-point"), std::string::npos) << header.out;

    Imf::InputFile file(path.c_str());
    // The data window's bounds are both inclusive, hence the + 1 in the sizes below.
    const auto window = file.header().dataWindow();
    ASSERT_EQ(window.max.x - window.min.x + 1, c.planes->width);
    ASSERT_EQ(window.max.y - window.min.y + 1, c.planes->height);
    // Channel names sort; map them back to the planes written.
    const std::vector<std::string> order = c.channels.size() == 3 ? std::vector<std::string>{"R", "G", "B"}
                                                                   : std::vector<std::string>{"Y"};
    std::vector<std::vector<float>> back(order.size(), std::vector<float>(c.planes->data[0].size()));
    // A Slice finds pixel (x, y) at base + x * xStride + y * yStride, so the bases given here suit
    // a window that starts at (0, 0). Asking for FLOAT makes the library widen the stored halves.
    Imf::FrameBuffer frame;
    for (std::size_t k = 0; k < order.size(); ++k)
      frame.insert(order[k], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(back[k].data()), sizeof(float),
                                        sizeof(float) * c.planes->width));
    // The frame buffer has to be set before readPixels, which writes straight into the vectors of
    // back.
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
    // order lists the names in the order of the planes, so back[k] is compared with data[k]. The
    // tolerance is relative, as half precision is; the added 1e-4 leaves room around zero, where
    // the relative part vanishes.
    for (std::size_t k = 0; k < order.size(); ++k)
      for (std::size_t i = 0; i < back[k].size(); ++i)  // half floats: 11 bits of mantissa
        ASSERT_NEAR(back[k][i], c.planes->data[k][i], std::abs(c.planes->data[k][i]) / 1024 + 1e-4) << k << " " << i;
  }
}

TEST(ExrWriter, RefusesWrongPlanesAndAnUnwritablePlaceSayingWhy) {
  TempDir dir;
  const Planes two = Make(3, 3, 2, [](int, int, int) { return 0.0f; });
  std::string error;
  EXPECT_FALSE(WriteExr(two.view(), dir.file("a.exr").c_str(), &error));
  EXPECT_NE(error.find("1 or 3 planes"), std::string::npos) << error;
  const Planes one = Make(3, 3, 1, [](int, int, int) { return 0.0f; });
  const std::string missing = dir.file("no/such/folder/a.exr");
  EXPECT_FALSE(WriteExr(one.view(), missing.c_str(), &error));
  EXPECT_NE(error.find("no/such/folder"), std::string::npos) << error;
  // Neither refusal may leave a trace: no partial file from the first call, and none of the
  // missing folders made by the second.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// ----------------------------------------------------------------- DDS ----

// The level `level` of a DDS file alone, as a DDS file of one level, so that
// decoders that read only the first level show each.
std::vector<std::uint8_t> LevelAlone(const std::vector<std::uint8_t>& dds, int level) {
  // Offsets count from the start of the file, with the four magic bytes included. The header ends
  // at byte 128, where the blocks of the largest level begin.
  std::uint32_t h = test::Le32(dds, 12), w = test::Le32(dds, 16);
  const bool wide_blocks = test::Le32(dds, 84) == 0x32495441u;  // "ATI2": 16 bytes a block
  const std::size_t block = wide_blocks ? 16 : 8;
  std::size_t at = 128;
  // Levels lie one after another, largest first, so the sizes of those before are added up.
  // Partial blocks count as whole ones: for 36x20 with 8-byte blocks, level 0 takes 9 * 5 * 8 =
  // 360 bytes and level 1 (18x10) takes 5 * 3 * 8 = 120, so level 2 starts at 128 + 480 = 608.
  for (int l = 0; l < level; ++l) {
    at += ((w + 3) / 4) * ((h + 3) / 4) * block;
    // A side stops at 1 while the other goes on halving, as in 4x2, 2x1, 1x1.
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
  }
  const std::size_t size = ((w + 3) / 4) * ((h + 3) / 4) * block;
  // The original header is kept for its pixel format; only the fields that describe the size and
  // the number of levels are rewritten to fit the single level.
  std::vector<std::uint8_t> out(dds.begin(), dds.begin() + 128);
  test::SetLe32(out, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);
  test::SetLe32(out, 12, h);
  test::SetLe32(out, 16, w);
  test::SetLe32(out, 20, static_cast<std::uint32_t>(size));
  test::SetLe32(out, 28, 1);
  test::SetLe32(out, 108, 0x1000);
  // The level must exist in the file, since the range is copied without a check against the end.
  // The caller keeps to the levels that MipLevelCount gives.
  out.insert(out.end(), dds.begin() + static_cast<std::ptrdiff_t>(at), dds.begin() + static_cast<std::ptrdiff_t>(at + size));
  return out;
}

enum class Decoder { kImageMagick, kNvdecompress };

// The picture a decoder makes of a DDS file, as 8-bit RGB.
test::RgbImage Decode(const std::string& dds, Decoder decoder) {
  std::string command;
  if (decoder == Decoder::kImageMagick) {
    // The picture goes to standard output as a PPM, which RunCommand captures and ParsePnm reads.
    command = "convert " + ShellQuote(dds) + " -depth 8 ppm:-";
  } else {
    // nvdecompress writes NAME.tga beside the file.
    const std::string tga = std::filesystem::path(dds).replace_extension(".tga").string();
    // The tool's own messages are thrown away, as they would mix with the PPM on standard output.
    // The && carries its failure into the exit code.
    command = "nvdecompress " + ShellQuote(dds) + " >/dev/null && convert " + ShellQuote(tga) + " -depth 8 ppm:-";
  }
  const auto result = RunCommand(command);
  // A failed command is not reported here: it gives an empty result, and the callers' checks on
  // the picture fail instead.
  if (result.exit_code != 0) return {};
  return test::ParsePnm(std::vector<std::uint8_t>(result.out.begin(), result.out.end()));
}

struct DecodedLevels {
  std::vector<test::RgbImage> levels;
};

// Writes the whole mip chain once, then cuts out each level as a file of its own and decodes it.
// The entry levels[l] is mip level l; file_bytes, if given, receives the full file for checks on
// its header.
DecodedLevels WriteAndDecode(const Planes& planes, const DdsOptions& options, const TempDir& dir,
                             Decoder decoder, std::vector<std::uint8_t>* file_bytes = nullptr) {
  const std::string path = dir.file("map.dds");
  std::string error;
  // EXPECT, because an ASSERT can only be used in a function that returns void.
  EXPECT_TRUE(WriteDds(planes.view(), options, path.c_str(), &error)) << error;
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  if (file_bytes) *file_bytes = bytes;
  DecodedLevels out;
  // The count comes from the size of the planes, not from the file, so the colour test checks the
  // count in the header separately.
  const int levels = MipLevelCount(planes.width, planes.height);
  for (int l = 0; l < levels; ++l) {
    const std::string level = dir.file("level" + std::to_string(l) + ".dds");
    test::WriteFileBytes(level, LevelAlone(bytes, l));
    out.levels.push_back(Decode(level, decoder));
  }
  return out;
}

TEST(DdsWriter, ColourHasEveryLevelFilteredInLinearLight) {
  TempDir dir;
  // Black and white columns: half the light, which sRGB codes as 188, not 128.
  // Wrapped, so that the edges see the stripes go on.
  const Planes stripes = Make(36, 20, 3, [](int, int x, int) { return x % 2 ? 1.0f : 0.0f; });
  DdsOptions options;
  options.wrap = true;
  for (Decoder decoder : {Decoder::kImageMagick, Decoder::kNvdecompress}) {
    std::vector<std::uint8_t> bytes;
    const DecodedLevels decoded = WriteAndDecode(stripes, options, dir, decoder, &bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "DDS ");
    EXPECT_EQ(std::string(bytes.begin() + 84, bytes.begin() + 88), "DXT1");
    EXPECT_EQ(test::Le32(bytes, 28), 6u);  // 36x20, 18x10, 9x5, 4x2, 2x1, 1x1
    ASSERT_EQ(decoded.levels.size(), 6u);
    for (std::size_t l = 0; l < decoded.levels.size(); ++l) {
      const test::RgbImage& image = decoded.levels[l];
      // Shifting 20 right by 5 gives 0, so the sizes are held at 1 as the writer's levels are.
      ASSERT_EQ(image.width, std::max(1, 36 >> l)) << l;
      ASSERT_EQ(image.height, std::max(1, 20 >> l)) << l;
      // The first level is not filtered: it must still show the pure black and white columns.
      if (l == 0) {
        EXPECT_EQ(image.at(0, 0)[0], 0);
        EXPECT_EQ(image.at(1, 0)[1], 255);
        continue;
      }
      // Green has 6 bits in a block's end colours, a step of about 4 codes, so 6 codes of error
      // are allowed. Averaging the sRGB codes would give about 128, far outside that.
      for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
          ASSERT_NEAR(image.at(x, y)[1], SrgbCode(0.5), 6) << "level " << l << " at " << x << "," << y;
    }
  }
}

TEST(DdsWriter, ATilingTextureMipsAcrossItsEdges) {
  TempDir dir;
  // Black on the left half, white on the right: only wrapping brings the
  // white into the leftmost texels of the next level.
  const Planes halves = Make(32, 32, 3, [](int, int x, int) { return x >= 16 ? 1.0f : 0.0f; });
  for (bool wrap : {false, true}) {
    DdsOptions options;
    options.wrap = wrap;
    const DecodedLevels decoded = WriteAndDecode(halves, options, dir, Decoder::kImageMagick);
    const test::RgbImage& level1 = decoded.levels.at(1);
    ASSERT_EQ(level1.width, 16);
    for (int y = 0; y < 16; ++y) {
      // The 0.125 expects an eighth of the filter's weight to fall past the left edge, on white
      // columns brought round from the right. In linear light that codes as 99; without wrapping
      // the texel stays black.
      if (wrap) ASSERT_NEAR(level1.at(0, y)[0], SrgbCode(0.125), 8) << y;
      else ASSERT_LE(level1.at(0, y)[0], 4) << y;
      // Texel 3 lies over source columns 6 and 7, away from both the edge and the white half, so
      // it must be black either way. This catches a filter that spreads too far.
      ASSERT_LE(level1.at(3, y)[0], 4) << y;
    }
  }
}

TEST(DdsWriter, GreyAndNormalBlocksReadBackLevelByLevel) {
  TempDir dir;
  const Planes ramp = Make(32, 16, 1, [](int, int x, int) { return x / 31.0f; });
  std::vector<std::uint8_t> bytes;
  DdsOptions grey;
  grey.content = DdsContent::kGrey;
  const DecodedLevels g = WriteAndDecode(ramp, grey, dir, Decoder::kNvdecompress, &bytes);
  EXPECT_EQ(std::string(bytes.begin() + 84, bytes.begin() + 88), "ATI1");
  ASSERT_EQ(g.levels.size(), 6u);
  ASSERT_EQ(g.levels[0].width, 32);
  // Grey is stored as it is, without the sRGB curve: column 15 is expected at 15 / 31 * 255, about
  // 123, where sRGB coding would give about 185.
  for (int x = 0; x < 32; ++x) ASSERT_NEAR(g.levels[0].at(x, 5)[0], std::lround(x / 31.0 * 255), 4) << x;
  for (std::size_t l = 1; l < g.levels.size(); ++l) ASSERT_EQ(g.levels[l].width, std::max(1, 32 >> l));

  // Normals leaning right and leaning up, column by column: their mean is
  // shorter than 1, and renormalised it leans further than the plain mean.
  const float s = 0.6f, c = 0.8f;
  // The channel index serves as the axis. Even columns hold (0.6, 0, 0.8) and odd ones (0, 0.6,
  // 0.8), both of length 1.
  const Planes leaning = Make(16, 16, 3, [&](int axis, int x, int) {
    const float v[2][3] = {{s, 0, c}, {0, s, c}};
    return v[x % 2][axis];
  });
  DdsOptions normal;
  normal.content = DdsContent::kNormal;
  normal.wrap = true;
  const DecodedLevels n = WriteAndDecode(leaning, normal, dir, Decoder::kNvdecompress, &bytes);
  EXPECT_EQ(std::string(bytes.begin() + 84, bytes.begin() + 88), "ATI2");
  ASSERT_EQ(n.levels.size(), 5u);
  // A component in -1..1 is stored as 0.5 * v + 0.5, so 0.6 becomes 0.8 * 255 = 204. Only x and y
  // are checked, since the format holds two channels.
  EXPECT_NEAR(n.levels[0].at(0, 0)[0], std::lround((0.5 * s + 0.5) * 255), 2);
  EXPECT_NEAR(n.levels[0].at(1, 0)[1], std::lround((0.5 * s + 0.5) * 255), 2);
  // The mean of the two normals is (0.3, 0.3, 0.8), of length about 0.906. Renormalised, 0.3
  // becomes 0.331 and is stored as 170; the plain mean would give 166, which the tolerance of 1
  // rules out.
  const double length = std::sqrt(0.3 * 0.3 * 2 + c * c);
  const long renormalised = std::lround((0.5 * 0.3 / length + 0.5) * 255);
  // From level 1 on all texels are alike, so filtering again changes nothing and one expected
  // value serves every smaller level.
  for (std::size_t l = 1; l < n.levels.size(); ++l) {
    ASSERT_EQ(n.levels[l].width, 16 >> l);
    EXPECT_NEAR(n.levels[l].at(0, 0)[0], renormalised, 1) << l;
    EXPECT_NEAR(n.levels[l].at(0, 0)[1], renormalised, 1) << l;
  }
}

TEST(DdsWriter, TheSameBytesWhateverTheThreadCount) {
  // Tall enough for several strips of blocks, and sides no block divides.
  const Planes colour = Make(150, 141, 3, [](int c, int x, int y) { return std::fmod(0.013f * x * y + 0.2f * c, 1.0f); });
  const Planes grey = Make(150, 141, 1, [](int, int x, int y) { return std::fmod(0.007f * (x + 3 * y), 1.0f); });
  const Planes normal = Make(150, 141, 3, [](int c, int x, int y) {
    // These vectors are all shorter than 1: their squared length lies between 0.49 and 0.99.
    const float a = 0.05f * x, b = 0.03f * y, v[3] = {0.5f * std::sin(a), 0.5f * std::cos(b), 0.7f};
    return v[c];
  });
  struct Case {
    const Planes* planes;
    DdsContent content;
  };
  for (const Case& c : {Case{&colour, DdsContent::kColour}, Case{&grey, DdsContent::kGrey},
                        Case{&normal, DdsContent::kNormal}}) {
    DdsOptions options;
    options.content = c.content;
    std::vector<std::uint8_t> one, many;
    std::string error;
    {
      // EncodeDds takes no pool as an argument. Each pool lives only in its own block, so the one
      // of a single thread is gone before the one of eight is made.
      WorkerPool pool(1);
      ASSERT_TRUE(EncodeDds(c.planes->view(), options, one, &error)) << error;
    }
    {
      WorkerPool pool(8);
      ASSERT_TRUE(EncodeDds(c.planes->view(), options, many, &error)) << error;
    }
    // The sizes must agree first, because std::mismatch below reads as many bytes from many as one
    // holds.
    ASSERT_EQ(one.size(), many.size());
    const auto first = std::mismatch(one.begin(), one.end(), many.begin()).first - one.begin();
    EXPECT_EQ(first, static_cast<std::ptrdiff_t>(one.size()))
        << "content " << static_cast<int>(c.content) << ": bytes differ from " << first << " of " << one.size();
  }
}

TEST(DdsWriter, PlanesThatDoNotFitTheContentAreRefused) {
  TempDir dir;
  const Planes one = Make(8, 8, 1, [](int, int, int) { return 0.5f; });
  std::string error;
  // Default options mean colour, which needs three planes, so a single plane must be refused
  // before any file is made.
  EXPECT_FALSE(WriteDds(one.view(), DdsOptions{}, dir.file("a.dds").c_str(), &error));
  EXPECT_NE(error.find("3 planes"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// ---------------------------------------------------------------- glTF ----

std::vector<std::uint8_t> FromBase64(const std::string& text) {
  std::vector<std::uint8_t> out;
  // Bits gather at the low end of acc, and bits counts those not yet output. For "TW" the digits
  // 19 and 22 give 1238 in 12 bits; shifted right by 4 that is 77, the letter M, with 4 bits left
  // over. Older bits above are cut off by the cast to a byte.
  std::uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* p = std::strchr(digits, ch);
    // Padding or any character outside the alphabet ends the text; leftover bits that make no
    // whole byte are dropped.
    if (ch == '=' || !p) break;
    acc = acc << 6 | static_cast<std::uint32_t>(p - digits);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return out;
}

TEST(GltfMaterial, TheQuadAndItsMapsAsTheJsonSays) {
  TempDir dir;
  GltfMaterial material;
  material.name = "wall";
  // The space is there on purpose: in the JSON it must appear as %20, since image names are
  // written as URIs.
  material.base_colour = "wall 1.png";
  material.normal = "wall_normal.png";
  material.occlusion = "wall_ao.png";
  material.height = "wall_height.png";
  for (bool embed : {true, false}) {
    material.embed_buffer = embed;
    // Tiling is tied to the opposite of embedding, so two passes cover both values of each
    // setting, though not all four combinations.
    material.tiling = !embed;
    const std::string path = dir.file(embed ? "a.gltf" : "b.gltf");
    std::string error;
    ASSERT_TRUE(WriteGltfMaterial(material, path.c_str(), &error)) << error;
    const auto gltf = nlohmann::json::parse(std::ifstream(path));
    EXPECT_EQ(gltf["asset"]["version"], "2.0");
    const auto& m = gltf["materials"][0];
    // Follows glTF's chain of indices: the material's slot names a texture, the texture names an
    // image as its source, and the image holds the URI.
    const auto image_of = [&](const nlohmann::json& slot) {
      return gltf["images"][gltf["textures"][slot["index"].get<int>()]["source"].get<int>()]["uri"].get<std::string>();
    };
    EXPECT_EQ(image_of(m["pbrMetallicRoughness"]["baseColorTexture"]), "wall%201.png");
    EXPECT_EQ(image_of(m["normalTexture"]), "wall_normal.png");
    EXPECT_EQ(image_of(m["occlusionTexture"]), "wall_ao.png");
    EXPECT_EQ(image_of(m["extras"]["heightTexture"]), "wall_height.png");
    EXPECT_EQ(gltf["samplers"][0]["wrapS"], embed ? 33071 : 10497);
    const std::string uri = gltf["buffers"][0]["uri"];
    // An embedded buffer is the base64 text after the comma of its data URI; otherwise the bytes
    // are in a file beside the glTF, named after it. Both ways must give the same bytes.
    const std::vector<std::uint8_t> buffer =
        embed ? FromBase64(uri.substr(uri.find(',') + 1)) : ReadFileBytes(dir.file("b.bin"));
    if (!embed) {
      EXPECT_EQ(uri, "b.bin");
    }
    EXPECT_EQ(buffer, GltfQuadBuffer());
    EXPECT_EQ(gltf["buffers"][0]["byteLength"], buffer.size());
    for (const auto& view : gltf["bufferViews"])
      EXPECT_LE(view["byteOffset"].get<std::size_t>() + view["byteLength"].get<std::size_t>(), buffer.size());
  }
}

// pixel is a plain function pointer, so only lambdas without captures can be passed. It returns
// red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
void WritePng(const std::string& path, std::uint32_t (*pixel)(int, int)) {
  auto image = RectifiedImage::Create(32, 32);
  ASSERT_TRUE(image);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) image->row(y)[x] = pixel(x, y);
  std::string error;
  // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
  ASSERT_TRUE(WriteSurfacePng(image->View(), path.c_str(), &error)) << error;
}

TEST(GltfMaterial, BlenderImportsItWithEveryMapBound) {
#if defined(__SANITIZE_ADDRESS__)
  // Blender reads the same file whichever build wrote it, and the test above
  // runs the writer under the sanitizers: the import runs in the normal build.
  GTEST_SKIP() << "Blender's import runs in the normal build";
#endif
  // Unlike exrheader, whose absence fails its test, a missing Blender only skips this one.
  if (RunCommand("command -v blender").exit_code != 0) GTEST_SKIP() << "blender is not installed";
  TempDir dir;
  WritePng(dir.file("brick.png"), [](int x, int y) { return static_cast<std::uint32_t>((x * 8) << 16 | (y * 8) << 8 | 64); });
  WritePng(dir.file("brick_normal.png"), [](int, int) { return 0x8080FFu; });
  WritePng(dir.file("brick_ao.png"), [](int x, int) { return x < 4 ? 0x404040u : 0xFFFFFFu; });
  WritePng(dir.file("brick_height.png"), [](int x, int) { return x < 4 ? 0x000000u : 0xC0C0C0u; });
  GltfMaterial material;
  material.name = "brick";
  material.base_colour = "brick.png";
  material.normal = "brick_normal.png";
  material.occlusion = "brick_ao.png";
  material.height = "brick_height.png";
  material.tiling = true;
  for (bool embed : {true, false}) {
    material.embed_buffer = embed;
    const std::string path = dir.file("brick.gltf");
    std::string error;
    ASSERT_TRUE(WriteGltfMaterial(material, path.c_str(), &error)) << error;
    // Blender leaves what follows the -- to the script. The height map is not among the names
    // passed: it sits under extras, outside the maps that core glTF defines. Standard error is
    // joined in so that a failure message shows it.
    const auto run = RunCommand("blender -b --factory-startup --python " + ShellQuote(TEXCUT_GLTF_CHECK) +
                                " -- " + ShellQuote(path) + " brick brick.png brick_normal.png brick_ao.png 2>&1");
    EXPECT_EQ(run.exit_code, 0) << run.out;
    // The exit code alone does not prove that the check ran, as Blender can exit with 0 after a
    // script error; the script's closing line must be there too.
    EXPECT_NE(run.out.find("CHECKED 0 problems"), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace texcut
