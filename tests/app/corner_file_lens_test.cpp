/*
 * Checks that the lens part of a corner file survives being written and read back, and that a bad
 * one is turned down with a message naming the field. Both tests end in ParseCornerFile, whose
 * result holds either a LoadedCornerFile or an error string. The first starts from CornerFile
 * values and sends them through FormatCornerFile; the second feeds hand-written JSON, because
 * typed values could not express mistakes such as an unknown field.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "app/corner_file.h"
#include "tests/app/projective_cut.h"

namespace texcut {
namespace {

CornerFile Projective() { return test::ProjectiveCut(); }

TEST(CornerFileLens, EveryLensRoundTripsAtVersionThree) {
  CornerFile hand = Projective();
  hand.lens.source = LensSource::kHand;
  // The comparison after parsing is exact, so the 15 significant digits here fail any formatter
  // that rounds to fewer. The slot left over holds 0 and is compared too.
  hand.lens.model = RadialModel{LensModelKind::kPoly5, {-0.0612345678901234, 0.0123, 0}};
  hand.lens.frame = LensfunFrame(6000, 4000);
  CornerFile profile = Projective();
  profile.lens.source = LensSource::kAuto;
  profile.lens.model = RadialModel{LensModelKind::kPtlens, {0.02504, -0.06883, 0.01502}};
  // The quotient 1.613 / 1.611 has no finite decimal form, so the text must carry enough digits to
  // give back the same double.
  profile.lens.frame = LensfunFrame(6000, 4000, 1.5, 1.613 / 1.611);
  profile.lens.camera = "Canon EOS 600D";
  profile.lens.lens = "Canon EF-S 18-55mm f/3.5-5.6 IS II";
  profile.lens.focal_length = 18;
  // The profile's colour fringes, recorded so that a job cuts them without the database.
  CornerFile fringed = profile;
  fringed.lens.tca = TcaModel{TcaModelKind::kPoly3, {1.000297, 0, -0.000092}, {0.9999149, 0, 0.0000982}};
  CornerFile linear = hand;
  // A linear model takes one number per colour in the text, as the refusal cases below show, so
  // the other two slots must be 0 for the parsed value to compare equal.
  linear.lens.tca = TcaModel{TcaModelKind::kLinear, {1.0003, 0, 0}, {0.9995, 0, 0}};
  CornerFile fitted = Projective();
  fitted.lens.source = LensSource::kFit;
  fitted.lens.model = RadialModel{LensModelKind::kDivision, {-0.04, 0, 0}};
  fitted.lens.frame = LensfunFrame(6000, 4000);
  // The two lines differ in length, three points and four, so a reader that assumes one fixed
  // count fails. Three is also the fewest a line may hold: the next test has a line of two
  // refused.
  fitted.lens.lines = {{{1, 2}, {3000.5, 4}, {5999, 2}}, {{1, 3998}, {3000, 3996.25}, {5999, 3998}, {5999.5, 3999}}};
  CornerFile unfitted = fitted;  // as written by hand: the points alone
  // A fit may lack its model because the lines are what it is computed from. A hand lens without a
  // model is refused in the next test.
  unfitted.lens.model.reset();
  unfitted.lens.frame.reset();
  // A fit that took the second term, to the last bit of each coefficient.
  CornerFile fitted2 = fitted;
  fitted2.lens.model = RadialModel{LensModelKind::kDivision, {-0.0383812345678901, -0.00696123456789012, 0}};
  for (const CornerFile& f : {hand, profile, fringed, linear, fitted, unfitted, fitted2}) {
    const std::string text = FormatCornerFile(f);
    // The version follows from the content: a lens makes it 3, while the same cut without one is
    // written as version 2 at the end of this test.
    EXPECT_EQ(CornerFileVersionOf(f), 3);
    EXPECT_NE(text.find("\"version\": 3"), std::string::npos) << text;
    const auto parsed = ParseCornerFile(text);
    // The streamed std::get runs only when the assertion fails, which is when the variant does
    // hold the string. The assertion must stop the test, since the std::get calls after it would
    // throw on an error result.
    ASSERT_TRUE(std::holds_alternative<LoadedCornerFile>(parsed)) << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<LoadedCornerFile>(parsed).version, 3);
    EXPECT_EQ(std::get<LoadedCornerFile>(parsed).file, f) << text;
    EXPECT_EQ(ToProjectiveJob(std::get<LoadedCornerFile>(parsed).file).lens, f.lens);
  }
  // Without a lens nothing changes: version 2, no lens field.
  const std::string plain = FormatCornerFile(Projective());
  EXPECT_NE(plain.find("\"version\": 2"), std::string::npos);
  // This searches the whole text, not just the keys, so the shared cut must not have "lens" in a
  // path or program name.
  EXPECT_EQ(plain.find("lens"), std::string::npos);
}

TEST(CornerFileLens, RefusesALensThatIsNotOneNamingTheField) {
  // The text stops right after the lens key. Each case built on it supplies the lens value and
  // then one more brace to close the document, which is why the objects below seem to end in a
  // brace too many.
  const std::string head = R"({"version": 3, "picture": {"path": "p.jpg"}, "mapping": "projective",
    "corners": [[0,0],[10,0],[10,10],[0,10]], "output": {"path": "p.png"}, "lens": )";
  // Each message is a fragment to be found in the error, so wording around it may change. The
  // version 4 case holds nothing but its version, so the version has to be judged before missing
  // fields are reported.
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {head + R"({"model": "poly3", "coefficients": [0.1]}})", "lens.source: missing"},
      {head + R"({"source": "profile"}})", "lens.source: must be \"none\", \"auto\", \"hand\" or \"fit\""},
      {head + R"({"source": "hand"}})", "lens.model: missing"},
      {head + R"({"source": "hand", "model": "poly3"}})", "lens.coefficients: missing"},
      {head + R"({"source": "hand", "model": "poly4", "coefficients": [0.1]}})", "lens.model: must be"},
      {head + R"({"source": "hand", "model": "ptlens", "coefficients": [0.1, 0.2]}})",
       "lens.coefficients: must hold 3 numbers for ptlens"},
      {head + R"({"source": "hand", "model": "poly3", "coefficients": ["x"]}})", "lens.coefficients: must be a finite number"},
      {head + R"({"source": "hand", "model": "poly3", "coefficients": [0.1], "unit": 5}})", "lens.centre: missing"},
      {head + R"({"source": "hand", "model": "poly3", "coefficients": [0.1], "centre": [1, 2], "unit": 0}})", "lens.unit: must be positive"},
      {head + R"({"source": "fit"}})", "lens.lines: missing"},
      {head + R"({"source": "fit", "lines": [[[0, 0], [1, 1]]]}})", "lens.lines[0]: must hold 3 or more"},
      {head + R"({"source": "auto", "focal": 18}})", "lens.focal: unknown field"},
      {head + R"({"source": "none", "model": "poly3", "coefficients": [0.1]}})", "lens.source: \"none\" takes no model"},
      {head + R"("hand"})", "lens: must be an object"},
      {head + R"({"source": "auto", "tca": {"model": "linear", "red": [1.001], "blue": [0.999]}}})",
       "lens.tca: goes with a model"},
      {head + R"({"source": "hand", "model": "poly3", "coefficients": [0.1], "tca": {"model": "poly5", "red": [1], "blue": [1]}}})",
       "lens.tca.model: must be \"linear\" or \"poly3\""},
      {head + R"({"source": "hand", "model": "poly3", "coefficients": [0.1], "tca": {"model": "poly3", "red": [1, 0, 0], "blue": [1]}}})",
       "lens.tca.blue: must hold 3 numbers for poly3"},
      {head + R"({"source": "hand", "model": "poly3", "coefficients": [0.1], "tca": {"model": "linear", "red": [1]}}})",
       "lens.tca.blue: missing"},
      {head + R"({"source": "hand", "model": "poly3", "coefficients": [0.1], "tca": {"model": "linear", "red": [1], "blue": [1], "green": [1]}}})",
       "lens.tca.green: unknown field"},
      {head + R"({"source": "hand", "model": "poly3", "coefficients": [0.1], "tca": [1, 1]}})",
       "lens.tca: must be an object"},
      {R"({"version": 2, "picture": {"path": "p.jpg"}, "mapping": "projective",
    "corners": [[0,0],[10,0],[10,10],[0,10]], "output": {"path": "p.png"}, "lens": {"source": "auto"}})",
       "lens: unknown field in version 2"},
      {R"({"version": 3, "picture": {"path": "p.jpg"}, "mapping": "classic", "size": "64",
    "corners": [[0,0],[10,0],[10,10],[0,10]], "output": {"path": "p.bmp"}, "lens": {"source": "auto"}})",
       "the lens applies to the projective mapping only"},
      {R"({"version": 4})", "newer than this program reads (up to 3)"},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseCornerFile(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
    EXPECT_NE(std::get<std::string>(parsed).find(c.message), std::string::npos)
        << c.text << "\n" << std::get<std::string>(parsed);
  }
}

}  // namespace
}  // namespace texcut
