/*
 * Tests how a cut's resampling filter is stored in a corner file: written text is parsed back and
 * compared, hand-written text is parsed for defaults and refusals, and one cut built in memory is
 * checked directly. A parse yields either the loaded file or a message, so the tests assert which
 * one it holds before reading it. The filter field belongs to version 3, while a cut with the
 * default filter is still written as version 2.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "app/corner_file.h"
#include "tests/app/projective_cut.h"

namespace texcut {
namespace {

CornerFile Projective() { return test::ProjectiveCut(); }

// The closing brace is left off so that Parse can append the version and further fields before
// ending the object.
const char kHead[] = R"({"picture": {"path": "p.jpg"}, "mapping": "projective",
    "corners": [[0,0],[10,0],[10,10],[0,10]], "size": "64", "output": {"path": "p.png"})";

// `extra` must bring its own leading comma, or be empty.
std::variant<LoadedCornerFile, std::string> Parse(int version, const std::string& extra) {
  return ParseCornerFile(std::string(kHead) + ", \"version\": " + std::to_string(version) + extra +
                         "}");
}

TEST(CornerFileFilter, TheOtherFiltersRoundTripAtVersionThreeAndLanczos3IsLeftOut) {
  for (const ResampleFilter f : {ResampleFilter::kMitchell, ResampleFilter::kClamped}) {
    CornerFile other = Projective();
    other.filter = f;
    const std::string text = FormatCornerFile(other);
    EXPECT_EQ(CornerFileVersionOf(other), 3);
    EXPECT_NE(text.find("\"filter\": \"" + std::string(ResampleFilterName(f)) + "\""),
              std::string::npos)
        << text;
    // Both layouts, the default and the one-line form, must load to an equal cut.
    for (const std::string& written : {text, FormatCornerFile(other, true)}) {
      const auto parsed = ParseCornerFile(written);
      ASSERT_TRUE(std::holds_alternative<LoadedCornerFile>(parsed)) << std::get<std::string>(parsed);
      EXPECT_EQ(std::get<LoadedCornerFile>(parsed).version, 3);
      EXPECT_EQ(std::get<LoadedCornerFile>(parsed).file, other) << written;
      EXPECT_EQ(ToProjectiveJob(std::get<LoadedCornerFile>(parsed).file).filter, f);
    }
  }
  // The default filter leaves the file as it was: version 2, no field.
  const std::string plain = FormatCornerFile(Projective());
  EXPECT_NE(plain.find("\"version\": 2"), std::string::npos);
  EXPECT_EQ(plain.find("filter"), std::string::npos);
}

TEST(CornerFileFilter, AFileWithoutOneIsCutWithLanczos3AndAWrongOneNamesTheField) {
  for (const int version : {1, 2, 3}) {
    // Version 1 lists the corners as eight plain numbers instead of four pairs, so its text can't
    // be built from kHead.
    auto parsed = version == 1
                      ? ParseCornerFile(R"({"version": 1, "picture": {"path": "p.jpg"},
                          "mapping": "projective", "corners": [0,0,10,0,10,10,0,10],
                          "size": "64", "output": {"path": "p.png"}})")
                      : Parse(version, "");
    ASSERT_TRUE(std::holds_alternative<LoadedCornerFile>(parsed))
        << version << ": " << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<LoadedCornerFile>(parsed).file.filter, ResampleFilter::kLanczos3);
  }
  const auto named = Parse(3, R"(, "filter": "lanczos3")");
  ASSERT_TRUE(std::holds_alternative<LoadedCornerFile>(named));
  EXPECT_EQ(std::get<LoadedCornerFile>(named).file.filter, ResampleFilter::kLanczos3);
  // Messages are matched as substrings: the first case pins the whole list of names, the next
  // three only the start. Wrong capitals are refused, and null doesn't count as leaving the field
  // out. The last case uses a valid name to show that version 2 refuses the field itself.
  struct Case {
    int version;
    const char* extra;
    const char* message;
  } cases[] = {
      {3, R"(, "filter": "bicubic")", "filter: must be \"clamped\", \"lanczos3\" or \"mitchell\""},
      {3, R"(, "filter": "Mitchell")", "filter: must be"},
      {3, R"(, "filter": 3)", "filter: must be"},
      {3, R"(, "filter": null)", "filter: must be"},
      {2, R"(, "filter": "mitchell")", "filter: unknown field in version 2"},
  };
  for (const Case& c : cases) {
    const auto parsed = Parse(c.version, c.extra);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.extra;
    EXPECT_NE(std::get<std::string>(parsed).find(c.message), std::string::npos)
        << c.extra << ": " << std::get<std::string>(parsed);
  }
  // The classic cut has no footprint filter to choose.
  CornerFile classic = Projective();
  classic.mapping = CutMapping::kClassic;
  classic.filter = ResampleFilter::kMitchell;
  const auto why = CheckCornerFile(classic);
  ASSERT_TRUE(why);
  EXPECT_NE(why->find("filter"), std::string::npos) << *why;
}

}  // namespace
}  // namespace texcut
