/*
 * Runs finish, extract and batch with --maps, --tile and --material and checks what they write,
 * both byte for byte and through other programs' decoders. Most inputs are generated with
 * ImageMagick. The checks lean on how a set is named after its texture: o.png brings o_height.png,
 * o_normal.png and o_ao.png beside it. The tests go from refusals that must leave the directory as
 * it was, through file formats and seams that wrap around, to sets made again from a recorded job,
 * by batch or over older files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

namespace texcut {
namespace {

namespace fs = std::filesystem;
using test::RunCli;
using test::ShellQuote;
using test::TempDir;

const std::string kPhoto = test::TestImage("jpeg/testorig.jpg");  // 227 x 149

// Grain over a soft gradient: it tiles in neither direction as it is.
std::string Grain(const TempDir& dir, const std::string& name, int w = 128, int h = 96) {
  const std::string path = dir.file(name), size = std::to_string(w) + "x" + std::to_string(h);
  // The fixed seed gives the same grain on each run. Rotating the gradient swaps its sides, 128 x
  // 96 becoming 96 x 128, so the resize with "!" forces it back to the full size without keeping
  // its proportions; otherwise it would not cover the grain.
  const auto r = test::RunCommand("convert -size " + size + " xc:gray70 -seed 4 -attenuate 0.6 +noise Uniform " +
                                  "-blur 0x1.2 \\( -size " + size + " gradient:white-gray50 -rotate 90 -resize " +
                                  size + "! \\) -compose multiply -composite " + ShellQuote(path));
  EXPECT_EQ(r.exit_code, 0);
  return path;
}

// A sorted set, so two snapshots compare with == whatever order the directory is read in. Folders
// are listed by name but not entered.
std::set<std::string> Names(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
  return names;
}

// Compares the whole directory listing before and after each command, which catches a stray map or
// temporary file without having to name it.
TEST(MapsCli, RefusesWithTheReasonAndLeavesNoFile) {
  TempDir dir;
  // The name is chosen for one of the rows: a texture x.png would write its height map to
  // x_height.png, over this input.
  const std::string in = ShellQuote(Grain(dir, "x_height.png"));
  ASSERT_EQ(test::RunCommand("convert -size 48x80 xc:gray50 " + ShellQuote(dir.file("small.png"))).exit_code, 0);
  // Has to exist before the snapshot below, or the folder itself would count as a leftover.
  fs::create_directory(dir.file("o_ao.png"));
  const std::set<std::string> before = Names(dir);
  const auto out = [&](const char* name) { return " " + ShellQuote(dir.file(name)); };
  const std::string photo = "extract " + ShellQuote(kPhoto);
  // Code 2 is for options that can't work, code 1 for a run that fails on its files. So a side
  // under 64 pixels gives 2 when --size 40 asks for it, but 1 when the input picture is 48 wide.
  // Height maps are 16-bit by default, so --maps height alone rules out .bmp, while a normal map
  // needs --depth 16 to be refused for .tga.
  struct Case {
    std::string args;
    int code;
    const char* message;
  } cases[] = {
      {"finish " + in + out("o.bmp") + " --maps height", 2,
       "a 16-bit height map can't be written as .bmp: use .png, .exr or .dds, or --depth 8"},
      {"finish " + in + out("o.tga") + " --maps normal --depth 16", 2,
       "a 16-bit texture can't be written as .tga: use .png, .exr or .dds"},
      {"finish " + in + out("o.exr") + " --maps normal --depth 8", 2, "--depth applies to .png, .bmp and .tga files only"},
      {"finish " + in + out("o.png") + " --maps normal --normal-y down --material" + out("m.gltf"), 2,
       "--normal-y down contradicts --material"},
      {"finish " + in + out("o.dds") + " --maps normal --material" + out("m.gltf"), 2, "--material needs .png files"},
      {"finish " + in + out("o.png") + " --maps normal --material" + out("m.json"), 2, "must be a .gltf file"},
      {"finish " + in + out("o.png") + " --maps height,bump", 2, "invalid maps 'height,bump'"},
      {"finish " + in + out("o.png") + " --maps normal,normal", 2, "each once"},
      {"finish " + in + out("o.png") + " --maps normal,", 2, "invalid maps"},
      {"finish " + in + out("o.png") + " --maps ao --normal-strength 3", 2, "--normal-strength needs --maps with normal"},
      {"finish " + in + out("o.png") + " --maps normal --normal-y left", 2, "invalid normal-y 'left'"},
      {"finish " + in + out("o.png") + " --maps normal --height-strength 0", 2, "invalid height-strength '0'"},
      {"finish " + in + out("o.png") + " --maps normal --depth 12", 2, "invalid depth '12'"},
      {"finish " + in + out("o.jpg") + " --maps normal", 2, ".exr or .dds"},
      {"finish " + in + out("x.png") + " --maps height", 2, "the height map '"},
      {"finish " + in + out("o.png") + " --light flat --size 96", 2, "--size needs --tile"},
      {"finish " + in + out("o.png") + " --tile --size 32", 2, "invalid size '32'"},
      {"finish " + ShellQuote(dir.file("small.png")) + out("o.png") + " --tile", 1,
       "a texture of 48 x 80 is too small to tile: it needs at least 64 x 64 pixels"},
      // The occlusion map's name is taken by a folder: not even the texture is written.
      {"finish " + in + out("o.png") + " --maps height,normal,ao", 1, "o_ao.png"},
      {photo + out("o.bmp") + " --tile", 2, "--tile needs --mapping projective"},
      {photo + out("o.bmp") + " --maps normal", 2, "--maps needs --mapping projective"},
      {photo + out("o.png") + " --mapping projective --size 40 --tile", 2, "too small to tile"},
      {photo + out("o.png") + " --mapping projective --maps height --depth 16" + out("o.dds"), 2, "extract needs IN and OUT"},
      {photo + out("o.tga") + " --mapping projective --maps height", 2, "a 16-bit height map can't be written as .tga"},
  };
  for (const Case& c : cases) {
    const test::CliOutcome o = RunCli(c.args);
    EXPECT_EQ(o.code, c.code) << c.args << "\n" << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << ": " << o.err;
    // The snapshot is not renewed, so a file left by one row fails the rows after it as well; the
    // first failure is the one to look at.
    EXPECT_EQ(Names(dir), before) << c.args;
  }
}

// The bytes from `at` on, as a little-endian 32-bit number.
std::uint32_t Le32At(const std::string& path, std::size_t at) { return test::Le32(test::ReadFileBytes(path), at); }

// The format code of a DDS file: bytes 84 to 87, counted from the start and including the 4-byte
// magic. A file of 88 bytes or fewer gives an empty string, which equals none of the expected
// codes.
std::string FourCc(const std::string& path) {
  const auto bytes = test::ReadFileBytes(path);
  return bytes.size() > 88 ? std::string(bytes.begin() + 84, bytes.begin() + 88) : "";
}

// Writes the same set in each format and reads it back with tools that share no code with the
// writer, so that an error made alike in writing and reading can't hide.
TEST(MapsCli, EveryFormatReadsBackInAnotherDecoder) {
  TempDir dir;
  const std::string in = ShellQuote(Grain(dir, "in.png"));
  // ASSERT_EQ returns from this lambda only. After a failed run the test goes on, and the checks
  // on the missing files fail too.
  const auto finish = [&](const std::string& out, const std::string& more) {
    const test::CliOutcome o = RunCli("finish " + in + " " + ShellQuote(dir.file(out)) + " " + more);
    ASSERT_EQ(o.code, 0) << out << " " << more << "\n" << o.err;
  };
  const auto said = [](const std::string& command) { return test::RunCommand(command + " 2>&1").out; };
  // PNG: 16-bit height by default, every file 16-bit with --depth 16, as libpng reads them.
  finish("p.png", "--maps height,normal,ao");
  finish("q.png", "--maps height,normal,ao --depth 16");
  // pngcheck counts bits per pixel for RGB and per sample for grey: 24-bit RGB is 3 x 8 and 48-bit
  // RGB is 3 x 16. By default only the height map has 16 bits.
  const struct {
    const char* file;
    const char* layout;
  } pngs[] = {{"p.png", "24-bit RGB"}, {"p_height.png", "16-bit grayscale"}, {"p_normal.png", "24-bit RGB"},
              {"p_ao.png", "8-bit grayscale"}, {"q.png", "48-bit RGB"}, {"q_height.png", "16-bit grayscale"},
              {"q_normal.png", "48-bit RGB"}, {"q_ao.png", "16-bit grayscale"}};
  for (const auto& p : pngs) {
    const std::string check = said("pngcheck -v " + ShellQuote(dir.file(p.file)));
    EXPECT_NE(check.find(std::string("128 x 96 image, ") + p.layout), std::string::npos) << p.file << check;
    EXPECT_NE(check.find("No errors detected"), std::string::npos) << p.file << check;
  }
  // The 8-bit texture of a set is the one written alone.
  finish("alone.png", "--light flat");
  finish("with.png", "--light flat --maps normal");
  EXPECT_EQ(test::ReadFileBytes(dir.file("alone.png")), test::ReadFileBytes(dir.file("with.png")));

  // EXR: half floats, RGB for colour and normals, Y for height and occlusion.
  finish("e.exr", "--maps height,normal,ao");
  for (const auto& [file, channel] : {std::pair{"e.exr", "R, 16-bit floating-point"},
                                      std::pair{"e_normal.exr", "G, 16-bit floating-point"},
                                      std::pair{"e_height.exr", "Y, 16-bit floating-point"},
                                      std::pair{"e_ao.exr", "Y, 16-bit floating-point"}}) {
    const std::string header = said("exrheader " + ShellQuote(dir.file(file)));
    EXPECT_NE(header.find(channel), std::string::npos) << file << header;
    // The window's corners are inclusive, so (0 0) - (127 95) is 128 x 96.
    EXPECT_NE(header.find("dataWindow (type box2i): (0 0) - (127 95)"), std::string::npos) << file << header;
  }

  // DDS: BC1, BC4, BC5 with eight levels down to 1 x 1 for 128 x 96.
  finish("d.dds", "--tile --maps height,normal,ao");
  for (const auto& [file, code] : {std::pair{"d.dds", "DXT1"}, std::pair{"d_height.dds", "ATI1"},
                                   std::pair{"d_normal.dds", "ATI2"}, std::pair{"d_ao.dds", "ATI1"}}) {
    EXPECT_EQ(FourCc(dir.file(file)), code) << file;
    // The mipmap count is stored at byte 28. Halving and rounding down gives 128 x 96, 64 x 48, 32
    // x 24, 16 x 12, 8 x 6, 4 x 3, 2 x 1 and 1 x 1: eight levels.
    EXPECT_EQ(Le32At(dir.file(file), 28), 8u) << file;
  }
  const test::RgbImage colour = test::DecodeWithImageMagick(dir.file("d.dds"));
  EXPECT_EQ(colour.width, 128);
  EXPECT_EQ(colour.height, 96);
  // nvdecompress names its output after its input, so this copy comes out as the n.tga read below.
  fs::copy_file(dir.file("d_normal.dds"), dir.file("n.dds"));
  ASSERT_EQ(test::RunCommand("cd " + ShellQuote(dir.path().string()) + " && nvdecompress n.dds >/dev/null").exit_code, 0);
  // BC5 keeps x and y (z is the reader's to rebuild): near the PNG's.
  finish("dn.png", "--tile --maps normal");
  const test::RgbImage normals = test::DecodeWithImageMagick(dir.file("n.tga"));
  const test::RgbImage exact = test::DecodeWithImageMagick(dir.file("dn_normal.png"));
  ASSERT_EQ(normals.width, 128);
  ASSERT_EQ(exact.width, 128);
  // Both sums run over x and y of each pixel, 2 * 128 * 96 = 24576 samples. off measures the loss
  // from compression and spread the distance from the flat value 128. The bound on spread gives
  // the one on off its meaning: with nearly flat normals, a decoder that returned 128 everywhere
  // would pass.
  double off = 0, spread = 0;
  for (int y = 0; y < normals.height; ++y)
    for (int x = 0; x < normals.width; ++x)
      for (int c = 0; c < 2; ++c) {
        off += std::abs(normals.at(x, y)[c] - exact.at(x, y)[c]);
        spread += std::abs(exact.at(x, y)[c] - 128);
      }
  EXPECT_LT(off / (2 * 128 * 96), 3.0);
  EXPECT_GT(spread / (2 * 128 * 96), 3.0);  // the normals are not all flat

  // BMP and TGA: 8 bits each, grey maps as grey RGB.
  finish("b.bmp", "--maps height,ao --depth 8");
  finish("t.tga", "--maps normal,ao");
  for (const char* file : {"b_height.bmp", "b_ao.bmp", "t_ao.tga", "t_normal.tga"}) {
    // A TGA file states which corner its rows start from. -auto-orient applies that, so that (x,
    // y) means the same pixel as in the other formats.
    const test::RgbImage img = test::DecodeWithImageMagick(dir.file(file), "-auto-orient");
    ASSERT_EQ(img.width, 128) << file;
    // Grey means equal channels, so red and blue are compared at one pixel. The other files in the
    // list have just their width checked.
    if (std::string(file).find("_ao") != std::string::npos) {
      EXPECT_EQ(img.at(5, 7)[0], img.at(5, 7)[2]) << file;
    }
  }
  // The ao map in TGA and BMP is the PNG's, sample for sample.
  EXPECT_EQ(test::FirstDifference(test::DecodeWithImageMagick(dir.file("p_ao.png")),
                                  test::DecodeWithImageMagick(dir.file("t_ao.tga"), "-auto-orient")), "");

  // glTF: the material binds the files beside it, by names relative to it.
  fs::create_directory(dir.file("mat"));
  // The material goes one folder below its textures, so a bare file name in it would not resolve.
  finish("g.png", "--tile --maps height,normal,ao --material " + ShellQuote(dir.file("mat/g.gltf")));
  const nlohmann::json gltf = nlohmann::json::parse(std::ifstream(dir.file("mat/g.gltf")));
  std::vector<std::string> uris;
  for (const auto& image : gltf["images"]) uris.push_back(image["uri"]);
  // The order matters: the indexes below are 0 for colour, 1 for normals and 2 for occlusion. The
  // height map comes last, as glTF's core material has no slot for it.
  EXPECT_EQ(uris, (std::vector<std::string>{"../g.png", "../g_normal.png", "../g_ao.png", "../g_height.png"}));
  const auto& material = gltf["materials"][0];
  EXPECT_EQ(material["pbrMetallicRoughness"]["baseColorTexture"]["index"], 0);
  EXPECT_EQ(material["normalTexture"]["index"], 1);
  EXPECT_EQ(material["occlusionTexture"]["index"], 2);
  EXPECT_EQ(gltf["samplers"][0]["wrapS"], 10497);  // repeat, as the texture tiles
}

// The step across the wrap (last column to first, last row to first)
// against the mean step between neighbours inside, over every channel.
double WrapRatio(const test::RgbImage& img) {
  double inside = 0, wrap = 0;
  long n_inside = 0, n_wrap = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const int v = img.at(x, y)[c];
        // The modulo makes the first column the right neighbour of the last one, and the first row
        // the one below the last.
        const int right = img.at((x + 1) % img.width, y)[c], down = img.at(x, (y + 1) % img.height)[c];
        // Each pixel gives one step to the right and one down. For 128 x 96 that is 96 + 128 = 224
        // steps across the wrap and 24352 inside, per channel.
        const bool last_x = x == img.width - 1, last_y = y == img.height - 1;
        (last_x ? wrap : inside) += std::abs(v - right);
        (last_y ? wrap : inside) += std::abs(v - down);
        n_wrap += last_x + last_y;
        n_inside += !last_x + !last_y;
      }
  // About 1 means the edges meet as smoothly as any neighbours do; larger means a visible seam.
  // The picture needs some detail, since without any step inside the divisor is zero.
  return (wrap / n_wrap) / (inside / n_inside);
}

TEST(MapsCli, TheMapsOfATiledTextureWrapAroundItsEdges) {
  TempDir dir;
  const std::string in = ShellQuote(Grain(dir, "in.png"));
  for (const char* tile : {"", " --tile"}) {
    // An empty option has the terminating zero as its first character, which selects plain.png.
    const std::string out = dir.file(*tile ? "tiled.png" : "plain.png");
    // --depth 8 brings the height map, 16-bit by default, to the same depth as the other two.
    const test::CliOutcome o = RunCli("finish " + in + " " + ShellQuote(out) + " --light flat --maps height,normal,ao --depth 8" + tile);
    ASSERT_EQ(o.code, 0) << o.err;
  }
  // The texture's own seam is the tiling's to test; here, that each map
  // computed with wrap-around meets itself across the edges as the tile does.
  for (const char* map : {"_height", "_normal", "_ao"}) {
    const double tiled = WrapRatio(test::DecodeWithImageMagick(dir.file(std::string("tiled") + map + ".png")));
    const double plain = WrapRatio(test::DecodeWithImageMagick(dir.file(std::string("plain") + map + ".png")));
    EXPECT_LT(tiled, 1.3) << map;
    // Relative to the tiled result: if that is 1.0, the plain map must exceed 1.5. A map whose
    // edges happened to meet without wrapping would show nothing, and fails here.
    EXPECT_GT(plain, 1.5 * tiled) << map;  // what the wrap changes: without it the edges do not meet
  }
}

TEST(MapsCli, TilingSaysWhatItResampledAndSizeResamplesTheTile) {
  TempDir dir;
  // Stripes of 12.3 by 9.7 pixels: a whole number of periods needs a stretch.
  const std::string stripes = dir.file("stripes.png"), job = dir.file("s.texcut.json");
  // 130 / 12.3 is about 10.6 periods across and 100 / 9.7 about 10.3 down, so neither direction
  // closes on itself at this size.
  ASSERT_EQ(test::RunCommand("convert -size 130x100 xc: -fx '0.5+0.3*sin(2*pi*i/12.3)+0.1*sin(2*pi*j/9.7)' " +
                             ShellQuote(stripes)).exit_code, 0);
  const std::string note = "texcut-cli: resampled by ";
  // Run in this order, since the second command writes the job that the third one reads. Its
  // corners span the whole picture and its size is the picture's own, so the cut keeps the periods
  // of the stripes.
  const std::string commands[] = {
      "finish " + ShellQuote(stripes) + " " + ShellQuote(dir.file("f.png")) + " --tile",
      "extract " + ShellQuote(stripes) + " " + ShellQuote(dir.file("e.png")) +
          " --mapping projective --corners 0,0,130,0,130,100,0,100 --size 130x100 --tile --write-job " + ShellQuote(job),
      "extract --job " + ShellQuote(job) + " " + ShellQuote(dir.file("j.png")),
  };
  for (const std::string& c : commands) {
    const test::CliOutcome o = RunCli(c);
    EXPECT_EQ(o.code, 0) << c << o.err;
    // rfind with position 0 can match at the start only, so the note has to be the first thing
    // printed.
    EXPECT_EQ(o.err.rfind(note, 0), 0u) << c << ": " << o.err;
    EXPECT_NE(o.err.find("periods of"), std::string::npos) << c << ": " << o.err;
  }
  EXPECT_EQ(test::ReadFileBytes(dir.file("e.png")), test::ReadFileBytes(dir.file("j.png")));

  const std::string grain = Grain(dir, "grain.png");
  // 200 / 128 and 150 / 96 are both 1.5625, so the tile grows evenly in both directions.
  ASSERT_EQ(RunCli("finish " + ShellQuote(grain) + " " + ShellQuote(dir.file("big.png")) + " --tile --size 200x150").code, 0);
  ASSERT_EQ(RunCli("finish " + ShellQuote(grain) + " " + ShellQuote(dir.file("same.png")) + " --tile").code, 0);
  const test::RgbImage big = test::DecodeWithImageMagick(dir.file("big.png"));
  const test::RgbImage same = test::DecodeWithImageMagick(dir.file("same.png"));
  ASSERT_EQ(big.width, 200);
  ASSERT_EQ(big.height, 150);
  // Resampled with wrap-around, the enlarged tile's seam is as smooth,
  // against its smoother inside, as the tile's own.
  EXPECT_LT(WrapRatio(big), 1.3 * WrapRatio(same) + 0.1);
}

// Makes a set once, keeps its bytes in memory and then has it made again by other routes. The
// files are removed before each full remake, so that old ones can't pass for new.
TEST(MapsCli, ACornerFileRecordsTheMapsAndExtractJobAndBatchMakeTheSameFiles) {
  TempDir dir;
  const std::string cut = " --mapping projective --corners 20.5,10,200,15,210,140,10,130 --size 96";
  const std::string a = dir.file("a.png"), job = dir.file("a.texcut.json");
  const std::string maps = " --tile --maps height,normal,ao --normal-strength 4.5 --ao-strength 2 --depth 16 --material " +
                           ShellQuote(dir.file("a.gltf"));
  const test::CliOutcome made = RunCli("extract " + ShellQuote(kPhoto) + " " + ShellQuote(a) + cut + maps +
                                       " --write-job " + ShellQuote(job));
  ASSERT_EQ(made.code, 0) << made.err;
  nlohmann::json recorded = nlohmann::json::parse(std::ifstream(job));
  EXPECT_EQ(recorded["version"], 3);
  EXPECT_EQ(recorded["finish"]["tile"], true);
  // Compares the whole object, so a missing or an extra key fails. Values that were not given on
  // the command line are recorded too: normal_y "up" and height_strength 1.0. The path goes
  // through dump() to be escaped as JSON.
  EXPECT_EQ(recorded["maps"], nlohmann::json::parse(R"({"make": ["height", "normal", "ao"], "depth": 16,
      "normal_y": "up", "height_strength": 1.0, "normal_strength": 4.5, "ao_strength": 2.0,
      "material": )" + nlohmann::json(dir.file("a.gltf")).dump() + "}"));

  // The positions are used below: first[1] is the height map and first[2] the normal map.
  const char* files[] = {"a.png", "a_height.png", "a_normal.png", "a_ao.png", "a.gltf"};
  std::vector<std::vector<std::uint8_t>> first;
  for (const char* f : files) first.push_back(test::ReadFileBytes(dir.file(f)));
  const auto same_again = [&](const std::string& how) {
    for (std::size_t i = 0; i < std::size(files); ++i) {
      EXPECT_EQ(test::ReadFileBytes(dir.file(files[i])), first[i]) << how << ": " << files[i];
    }
  };
  for (const char* f : files) fs::remove(dir.file(f));
  // No output is named, so the texture, the maps and the material go to the paths in the job.
  const test::CliOutcome again = RunCli("extract --job " + ShellQuote(job));
  ASSERT_EQ(again.code, 0) << again.err;
  same_again("extract --job");
  // A set that counts as up to date would leave batch nothing to make.
  for (const char* f : files) fs::remove(dir.file(f));
  std::ofstream(dir.file("jobs.jsonl")) << recorded.dump() << "\n";
  const test::CliOutcome batch = RunCli("batch " + ShellQuote(dir.file("jobs.jsonl")) + " --quiet");
  ASSERT_EQ(batch.code, 0) << batch.err;
  same_again("batch");
  // A set with a file missing is not up to date: batch makes it again.
  fs::remove(dir.file("a_ao.png"));
  ASSERT_EQ(RunCli("batch " + ShellQuote(dir.file("jobs.jsonl")) + " --quiet").code, 0);
  same_again("batch of a set missing a file");
  // A job's own options give other maps.
  ASSERT_EQ(RunCli("extract --job " + ShellQuote(job) + " " + ShellQuote(dir.file("b.png")) + " --normal-strength 9").code, 0);
  EXPECT_NE(test::ReadFileBytes(dir.file("b_normal.png")), first[2]);
  // The height map is unchanged, which shows that an option given beside --job replaces that one
  // value and keeps the others.
  EXPECT_EQ(test::ReadFileBytes(dir.file("b_height.png")), first[1]);
  // And --maps replaces the job's list.
  ASSERT_EQ(RunCli("extract --job " + ShellQuote(job) + " " + ShellQuote(dir.file("c.png")) + " --maps normal").code, 0);
  EXPECT_TRUE(fs::exists(dir.file("c_normal.png")));
  EXPECT_FALSE(fs::exists(dir.file("c_height.png")));
}

// Puts three jobs in one batch that clash over two files, and expects each to be refused with a
// message naming the file.
TEST(MapsCli, BatchRefusesAJobWhoseMapsClashWithAnotherFile) {
  TempDir dir;
  // The name sets up the third job's clash: a texture x.png has x_height.png as its height map,
  // which is this picture.
  const std::string grain = Grain(dir, "x_height.png"), job = dir.file("a.texcut.json");
  ASSERT_EQ(RunCli("extract " + ShellQuote(grain) + " " + ShellQuote(dir.file("a.png")) +
                   " --mapping projective --size 64 --maps height --write-job " + ShellQuote(job)).code, 0);
  // This extract was run for its job file alone. Its pictures go, so that whatever exists at the
  // end was written by the batch.
  for (const char* f : {"a.png", "a_height.png"}) fs::remove(dir.file(f));
  const nlohmann::json a = nlohmann::json::parse(std::ifstream(job));
  nlohmann::json b = a, c = a;
  b.erase("maps");
  b["output"]["path"] = dir.file("a_height.png");  // a's height map
  c["output"]["path"] = dir.file("x.png");          // whose height map is its own picture
  std::ofstream(dir.file("jobs.jsonl")) << a.dump() << "\n" << b.dump() << "\n" << c.dump() << "\n";
  const test::CliOutcome o = RunCli("batch " + ShellQuote(dir.file("jobs.jsonl")) + " --quiet");
  EXPECT_EQ(o.code, 1);
  // The first two messages report one clash from both sides, a's height map against b's texture.
  // They are printed on standard output, even with --quiet.
  for (const std::string& said : {"the height map '" + dir.file("a_height.png") + "' is also the output of",
                                 "the output '" + dir.file("a_height.png") + "' is also the output of",
                                 "the height map '" + dir.file("x_height.png") + "' is also its picture"}) {
    EXPECT_NE(o.out.find(said), std::string::npos) << said << "\n" << o.out;
  }
  // Neither side of a clash is written: a is held back as well, though it comes first in the list.
  for (const char* f : {"a.png", "a_height.png", "x.png"}) EXPECT_FALSE(fs::exists(dir.file(f))) << f;
}

TEST(MapsCli, ASetWrittenOverAnotherKeepsEachFilesPermissions) {
  TempDir dir;
  const std::string in = ShellQuote(Grain(dir, "in.png")), out = ShellQuote(dir.file("o.png"));
  ASSERT_EQ(RunCli("finish " + in + " " + out + " --maps normal,ao").code, 0);
  // The two maps get different permissions, so that giving both files one common mode would fail.
  fs::permissions(dir.file("o_normal.png"), fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(dir.file("o_ao.png"), fs::perms::owner_all | fs::perms::group_read);
  // Same names as in the first run, so this one replaces the files whose permissions were just
  // set.
  ASSERT_EQ(RunCli("finish " + in + " " + out + " --maps normal,ao --ao-strength 1").code, 0);
  EXPECT_EQ(fs::status(dir.file("o_normal.png")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir.file("o_ao.png")).permissions(), fs::perms::owner_all | fs::perms::group_read);
  // The four are in.png, o.png, o_normal.png and o_ao.png.
  EXPECT_EQ(test::FilesIn(dir.path().string()).size(), 4u);  // no temporary left beside them
}

}  // namespace
}  // namespace texcut
