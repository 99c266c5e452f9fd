/*
 * Runs the command-line tool with --lens and --lines and checks its exit code, its messages and
 * the files it leaves. The tests share one photo and one set of corners; where a profile has to be
 * found from EXIF, a tagged copy of the photo is made first. A malformed command line must end
 * with code 2, a valid one whose lens can't be found with code 1. The longest test takes a lens
 * from extract into a recorded job, then through extract --job and batch, and compares the
 * pictures byte for byte.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "rectify/lens_model.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::RunCli;
using test::ShellQuote;
using test::TempDir;

// Commands are built as one string, so paths, names with spaces and line lists with semicolons
// need quoting to reach the tool as a single argument.
std::string Q(const std::string& s) { return ShellQuote(s); }

const std::string kPhoto = test::TestImage("jpeg/testorig.jpg");  // 227 x 149
// Four x,y pairs in pixels, clockwise from the top left: P1 (20.5, 10) to P4 (10, 130). They keep
// clear of the photo's borders, so that a mild lens leaves them inside the picture.
const std::string kCorners = " --corners 20.5,10,200,15,210,140,10,130";

// A copy of the photo whose EXIF names a camera, lens and focal length.
std::string TaggedPhoto(const TempDir& dir, const std::string& name, const std::string& make,
                        const std::string& model, const std::string& lens, double focal) {
  const std::string path = dir.file(name);
  // exiftool edits in place, so the shared photo is copied first. copy_file throws if the target
  // exists, so calls within one directory need different names.
  fs::copy_file(kPhoto, path);
  // An empty value, as in -LensModel=, deletes the tag: that is how the tests get a picture
  // without a lens name. -overwrite_original keeps a backup from being left beside it.
  const auto r = test::RunCommand("exiftool -q -overwrite_original -Make=" + Q(make) +
                                  " -Model=" + Q(model) + " -LensModel=" + Q(lens) +
                                  " -FocalLength=" + std::to_string(focal) + " " + Q(path) + " 2>&1");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  return path;
}

// Matches just a telling part of each message, so the wording around it may change. No row may
// write, so the rows can share their output names.
TEST(LensCli, EveryBadLensOrLinesValueIsAUsageErrorAndWritesNothing) {
  TempDir dir;
  const std::string out = dir.file("out.png");
  const std::string pj = Q(kPhoto) + " " + Q(out) + " --mapping projective";
  // The rows go from the value to its context: poly3:0.1,0.2 has a number too many and poly5:0.1
  // one too few, poly3:50 is a number but out of range, and --lens fit or --lines alone lacks its
  // partner. The last rows leave out --mapping projective.
  struct Case {
    std::string args;
    const char* message;
  } cases[] = {
      {pj + " --lens bogus", "invalid lens 'bogus': use none, auto, fit"},
      {pj + " --lens poly3:", "poly3 takes 1 number"},
      {pj + " --lens poly3:0.1,0.2", "poly3 takes 1 number"},
      {pj + " --lens poly5:0.1", "poly5 takes 2 numbers"},
      {pj + " --lens ptlens:a,b,c", "ptlens takes 3 numbers"},
      {pj + " --lens ptlens:0.1,0.2,", "ptlens takes 3 numbers"},
      {pj + " --lens poly3:nan", "poly3 takes 1 number"},
      {pj + " --lens poly3:50", "between -10 and 10"},
      {pj + " --lens division:0.1", "invalid lens 'division:0.1'"},
      {pj + " --lens fit", "--lens fit needs --lines"},
      {pj + " --lines 1,2,3,4,5,6", "--lines needs --lens fit"},
      {pj + " --lens fit --lines 1,2,3", "invalid lines '1,2,3'"},
      {pj + " --lens fit --lines 1,2,3,4", "line 1 has 2 points"},
      {pj + " --lens fit --lines '1,2,3,4,5,6;'", "invalid lines"},
      {pj + " --lens fit --lines '1,2,3,4,5,6;;7,8,9,10,11,12'", "invalid lines"},
      {pj + " --lens fit --lines 10,10,100,12,200,10", "can't be fitted: too few points"},
      {pj + " --lens poly3:-0.3 --corners 0,0,227,0,227,149,0,149", "corner P1 (0.0, 0.0) lies outside"},
      {Q(kPhoto) + " " + Q(dir.file("out.bmp")) + " --lens poly3:0.1", "--lens needs --mapping projective"},
      {Q(kPhoto) + " " + Q(dir.file("out.bmp")) + " --lines 1,2,3,4,5,6", "--lines needs --mapping projective"},
  };
  for (const Case& c : cases) {
    const auto r = RunCli("extract " + c.args);
    EXPECT_EQ(r.code, 2) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.args;
    // Two rows write to out.bmp and the others to out.png, so both names are looked for.
    EXPECT_FALSE(fs::exists(dir.file("out.bmp"))) << c.args;
  }
  // measure parses the same option and must refuse it in the same words.
  const auto m = RunCli("measure " + Q(kPhoto) + " --lens poly5:1");
  EXPECT_EQ(m.code, 2);
  EXPECT_NE(m.err.find("poly5 takes 2 numbers"), std::string::npos) << m.err;
}

// Three ways for auto to fail: a camera that isn't in the database, a known camera without a lens
// name, and a picture that names no camera. The message has to say which, and the first and last
// also point to --lens fit.
TEST(LensCli, AnUnknownLensSaysWhatWasLookedForAndWritesNoFile) {
  TempDir dir;
  const std::string photo = TaggedPhoto(dir, "p.jpg", "Nobody", "Pinhole One", "Cardboard 1:8", 35);
  const std::string unnamed = TaggedPhoto(dir, "u.jpg", "Canon", "Canon EOS 600D", "", 18);
  const std::string bare = dir.file("bare.jpg");
  fs::copy_file(kPhoto, bare);
  struct Case {
    std::string picture;
    std::vector<std::string> said;
  } cases[] = {
      {photo, {"no lens profile for camera 'Nobody Pinhole One', lens 'Cardboard 1:8', focal length 35 mm",
               "does not know the camera", "use --lens fit with --lines", "poly3:K"}},
      {unnamed, {"lens '(none)'", "needs the lens's name for this camera"}},
      {bare, {"names no camera", "use --lens fit with --lines"}},
  };
  for (const Case& c : cases) {
    for (const std::string& command : {"extract " + Q(c.picture) + " " + Q(dir.file("out.png")) +
                                          " --mapping projective --lens auto" + kCorners,
                                      "measure " + Q(c.picture) + " --lens auto"}) {
      const auto r = RunCli(command);
      EXPECT_EQ(r.code, 1) << command << "\n" << r.err;
      for (const std::string& s : c.said) EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(dir.file("out.png")));
    }
  }
}

// The lens tag is empty here as it is for the Canon EOS 600D above, yet this lookup succeeds: a
// camera with a built-in lens leaves nothing to choose.
TEST(LensCli, AFixedLensCameraFoundWithoutALensNameTakesItsOneLens) {
  TempDir dir;
  const std::string photo = TaggedPhoto(dir, "g12.jpg", "Canon", "Canon PowerShot G12", "", 6.1);
  const auto r = RunCli("measure " + Q(photo) + " --lens auto");
  ASSERT_EQ(r.code, 0) << r.err;
  // Matches the leading digits only, so -0.031 passes as well as -0.03.
  EXPECT_NE(r.out.find("lens: poly5 k1=-0.03"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(lensfun: Canon PowerShot G12, Canon PowerShot G12 & compatibles (Standard) at 6.1 mm)"),
            std::string::npos) << r.out;
}

TEST(LensCli, NoLensIsTodaysCutByteForByte) {
  TempDir dir;
  const std::string base = "extract " + Q(kPhoto) + " ";
  const std::string opts = " --mapping projective --size 96x" + kCorners + " --aspect auto";
  const auto a = RunCli(base + Q(dir.file("a.png")) + opts);
  const auto b = RunCli(base + Q(dir.file("b.png")) + opts + " --lens none");
  ASSERT_EQ(a.code, 0) << a.err;
  ASSERT_EQ(b.code, 0) << b.err;
  // The messages must agree too: --lens none may not add a line about a lens.
  EXPECT_EQ(a.err, b.err);
  EXPECT_EQ(test::ReadFileBytes(dir.file("a.png")), test::ReadFileBytes(dir.file("b.png")));
  // And a lens changes the cut.
  ASSERT_EQ(RunCli(base + Q(dir.file("c.png")) + opts + " --lens poly3:-0.03").code, 0);
  // Without this check, the equality above would also hold if --lens were ignored.
  EXPECT_NE(test::ReadFileBytes(dir.file("a.png")), test::ReadFileBytes(dir.file("c.png")));
}

TEST(LensCli, ACornerFileRecordsTheLensAndItsJobAndBatchMakeTheSameBytes) {
  TempDir dir;
  const std::string photo = TaggedPhoto(dir, "canon.jpg", "Canon", "Canon EOS 600D",
                                        "Canon EF-S 18-55mm f/3.5-5.6 IS II", 18);
  // Points along the quad's top and bottom edges of a lens, and a third line.
  const auto lines_through = [](const RadialModel& model) {
    // The frame is the photo's own size. With another one the same k1 would bend the points by
    // other amounts, and the fit would not come back with the -0.08 expected below.
    const LensDistortion lens(model, LensfunFrame(227, 149));
    std::string lines;
    for (const auto& [a, b] : {std::pair{PointF{10, 8}, PointF{215, 12}}, std::pair{PointF{12, 140}, PointF{214, 137}},
                               std::pair{PointF{8, 20}, PointF{9, 130}}}) {
      // Semicolons go between lines only, since a trailing one makes the list invalid.
      if (!lines.empty()) lines += ";";
      // Five points at equal steps along the straight line, then bent: the first line's x runs 10,
      // 61.25, 112.5, 163.75, 215 before Distort.
      for (int i = 0; i < 5; ++i) {
        const PointF p = lens.Distort({a.x + (b.x - a.x) * i / 4, a.y + (b.y - a.y) * i / 4});
        char text[64];
        // Four decimals round by at most 0.00005 px, little enough for the fitted bow to print as
        // 0.00.
        std::snprintf(text, sizeof text, "%s%.4f,%.4f", i ? "," : "", p.x, p.y);
        lines += text;
      }
    }
    return lines;
  };
  const std::string lines = lines_through({LensModelKind::kDivision, {-0.08, 0, 0}});
  // A moustache: the fit takes the second term, and the job and the batch cut with it.
  const std::string wavy = lines_through({LensModelKind::kDivision, {-0.08, 0.03, 0}});
  // lens is put into the command unquoted, so that a fit row can bring its own --lines option
  // along.
  struct Case {
    std::string lens;
    std::string source, model;
    std::vector<std::string> said;
  } cases[] = {
      {"poly3:-0.02", "hand", "poly3", {"lens: poly3 k1=-0.02 (by hand)"}},
      {"auto", "auto", "ptlens",
       {"lens: ptlens a=0.02504", "(lensfun: Canon EOS 600D, Canon EF-S 18-55mm f/3.5-5.6 IS II at 18 mm)"}},
      {"fit --lines " + Q(lines), "fit", "division",
       {"lens: division k1=-0.08", "(fitted to 3 lines)", "line 1 bow: 0.00 px", "line 3 bow: 0.00 px"}},
      {"fit --lines " + Q(wavy), "fit", "division",
       {"lens: division k1=-0.080", " k2=0.030", "(fitted to 3 lines)", "line 2 bow: 0.00 px"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lens);
    const std::string a = dir.file("a.png"), b = dir.file("b.png"), job = dir.file("a.texcut.json");
    const auto made = RunCli("extract " + Q(photo) + " " + Q(a) + " --mapping projective --size 64" +
                             kCorners + " --lens " + c.lens + " --write-job " + Q(job));
    ASSERT_EQ(made.code, 0) << made.err;
    // extract reports its lens on the error stream, where measure uses standard output.
    for (const std::string& s : c.said) EXPECT_NE(made.err.find(s), std::string::npos) << made.err;
    const json file = json::parse(std::ifstream(job));
    EXPECT_EQ(file["version"], 3);
    EXPECT_EQ(file["lens"]["source"], c.source);
    EXPECT_EQ(file["lens"]["model"], c.model);
    EXPECT_TRUE(file["lens"]["unit"].is_number());
    if (c.source == "auto") {
      EXPECT_EQ(file["lens"]["camera"], "Canon EOS 600D");
      EXPECT_EQ(file["lens"]["focal_length"], 18);
    }
    if (c.source == "fit") {
      EXPECT_EQ(file["lens"]["lines"].size(), 3u);
      // Both terms are recorded even for the first set of lines, which was bent with k2 = 0.
      EXPECT_EQ(file["lens"]["coefficients"].size(), 2u);
    }

    // The picture, corners and lens come from the job; only the output is named anew.
    ASSERT_EQ(RunCli("extract --job " + Q(job) + " " + Q(b)).code, 0);
    EXPECT_EQ(test::ReadFileBytes(a), test::ReadFileBytes(b));
    if (c.source == "auto") {
      // The kit zoom's colour fringes at 18 mm, as the database gives them.
      ASSERT_TRUE(file["lens"].contains("tca")) << file.dump();
      EXPECT_EQ(file["lens"]["tca"]["model"], "poly3");
      EXPECT_NEAR(file["lens"]["tca"]["red"][0].get<double>(), 1.000297, 1e-6);
      EXPECT_NEAR(file["lens"]["tca"]["blue"][2].get<double>(), 0.0000982, 1e-9);
      // The job cuts with what it records, not with the database: names it
      // cannot find change nothing, and without the fringes' model the
      // channels come out otherwise.
      json renamed = file, plain = file;
      renamed["lens"]["camera"] = "Nobody Nothing";
      renamed["lens"]["lens"] = "No Lens";
      plain["lens"].erase("tca");
      for (auto& [edited, same] : {std::pair{&renamed, true}, std::pair{&plain, false}}) {
        const std::string edited_job = dir.file("edited.texcut.json"), cut = dir.file("edited.png");
        // The temporary stream closes at the end of this statement, so the job is complete on disk
        // before the tool reads it.
        std::ofstream(edited_job) << edited->dump();
        ASSERT_EQ(RunCli("extract --job " + Q(edited_job) + " " + Q(cut)).code, 0);
        EXPECT_EQ(test::ReadFileBytes(a) == test::ReadFileBytes(cut), same);
        // Removed so that the second edit can't be judged by the first one's picture.
        fs::remove(cut);
      }
    }
    // batch reads one job per line, and dump() without an indent writes no line breaks. The new
    // output path keeps the batch from writing over a.png.
    json line = file;
    line["output"]["path"] = dir.file("c.png");
    std::ofstream(dir.file("jobs.jsonl")) << line.dump() << "\n";
    const auto batch = RunCli("batch " + Q(dir.file("jobs.jsonl")) + " --quiet");
    ASSERT_EQ(batch.code, 0) << batch.err;
    EXPECT_EQ(test::ReadFileBytes(a), test::ReadFileBytes(dir.file("c.png")));
    // The next lens uses the same names, and a picture left from this one could stand in for a cut
    // that was not made.
    fs::remove(a);
    fs::remove(b);
    fs::remove(dir.file("c.png"));
  }
}

TEST(LensCli, MeasureSaysTheLensAndEachEdgesBow) {
  const auto r = RunCli("measure " + Q(kPhoto) + kCorners + " --lens poly3:-0.05");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("lens: poly3 k1=-0.05 (by hand)\n"), std::string::npos) << r.out;
  for (const char* edge : {"edge P1-P2 bow: ", "edge P2-P3 bow: ", "edge P3-P4 bow: ", "edge P4-P1 bow: "}) {
    const auto at = r.out.find(edge);
    // Fatal, because the offset below would go wrong: npos plus the 16 characters of the label
    // wraps round to 15, and stod would read unrelated text.
    ASSERT_NE(at, std::string::npos) << r.out;
    // Barrel bends an edge near the border outwards by pixels.
    EXPECT_GT(std::stod(r.out.substr(at + std::string(edge).size())), 0.5) << r.out;
  }
  // Without a lens, measure says what it always said.
  const auto plain = RunCli("measure " + Q(kPhoto) + kCorners);
  EXPECT_EQ(plain.out.find("lens"), std::string::npos);
  // Compares the first seven characters only: with a lens the report must still open as it does
  // without one.
  EXPECT_EQ(r.out.substr(0, plain.out.size()).substr(0, 7), plain.out.substr(0, 7));
}

}  // namespace
}  // namespace texcut
