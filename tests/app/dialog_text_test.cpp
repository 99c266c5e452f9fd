/*
 * Table-driven checks of the text helpers behind the file dialogs: filter patterns, default file
 * paths, file names and button captions. Each table row pairs an input with its exact expected
 * result, and a mismatch prints the input without stopping the remaining rows.
 */
#include "app/dialog_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace texcut {

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// FileFilterText, outside the unnamed one.
void PrintTo(const FileFilterText& f, std::ostream* os) {
  *os << f.name << " {";
  for (const std::string& p : f.patterns) *os << " " << p;
  *os << " }";
}

void PrintTo(const DefaultFileParts& p, std::ostream* os) {
  *os << "folder \"" << p.folder << "\" name \"" << p.name << "\"";
}

namespace {

struct PatternCase {
  const char* pattern;
  std::vector<FileFilterText> filters;
};

TEST(DialogText, ParsesRequesterPatterns) {
  // The bar decides whether a trailing name counts: "Empty|" gives a filter with no patterns,
  // "JustAName" gives none.
  const PatternCase cases[] = {
      {"Images|*.jpg;*.jpeg;*.png;*.bmp;*.tiff;*.tga",
       {{"Images", {"*.jpg", "*.jpeg", "*.png", "*.bmp", "*.tiff", "*.tga"}}}},
      {"Bitmap|*.bmp", {{"Bitmap", {"*.bmp"}}}},
      {"Bitmap|*.bmp|All files|*", {{"Bitmap", {"*.bmp"}}, {"All files", {"*"}}}},
      // Empty list members are skipped; a name without patterns is dropped.
      {"A|*.a;;*.b;|Lonely", {{"A", {"*.a", "*.b"}}}},
      {"Empty|", {{"Empty", {}}}},
      {"", {}},
      {"JustAName", {}},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(ParseRequesterPattern(c.pattern), c.filters) << c.pattern;
  }
}

TEST(DialogText, MakesPatternsCaseInsensitive) {
  const std::pair<const char*, const char*> cases[] = {
      {"*.jpg", "*.[jJ][pP][gG]"},
      {"*.TGA", "*.[tT][gG][aA]"},
      {"file?_1.*", "[fF][iI][lL][eE]?_1.*"},
      {"*.[ch]pp", "*.[ch][pP][pP]"},  // bracket expressions stay as given
      {"*", "*"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CaseInsensitivePattern(in), out) << in;
}

// A refused name becomes empty but its folder survives, as "a/b/what?.bmp" shows. The slash
// between folder and name is dropped, except that the root folder stays "/".
TEST(DialogText, SplitsDefaultFile) {
  const std::pair<const char*, DefaultFileParts> cases[] = {
      {"noname.bmp", {"", "noname.bmp"}},
      {"/tmp/pictures/wall.jpg", {"/tmp/pictures", "wall.jpg"}},
      {"/root.bmp", {"/", "root.bmp"}},
      {"pictures/", {"pictures", ""}},
      {"", {"", ""}},
      {"a/b/what?.bmp", {"a/b", ""}},
      {"a:b.bmp", {"", ""}},
      {"tab\there.bmp", {"", ""}},
      {"back\\slash.bmp", {"", ""}},
      {"dir/with space & more.bmp", {"dir", "with space & more.bmp"}},
  };
  for (const auto& [in, parts] : cases) EXPECT_EQ(SplitDefaultFile(in), parts) << in;
}

TEST(DialogText, ValidFileNamesRefuseEveryForbiddenCharacter) {
  EXPECT_TRUE(IsValidFileName("noname.bmp"));
  EXPECT_TRUE(IsValidFileName("\x7f\xc3\xa4.bmp"));  // only codes below 32 are control characters here
  EXPECT_FALSE(IsValidFileName(""));
  for (const char c : std::string("\"*/:<>?\\|")) {
    EXPECT_FALSE(IsValidFileName(std::string("a") + c + "b")) << c;
  }
  for (int c = 1; c < 32; ++c) {
    EXPECT_FALSE(IsValidFileName(std::string("a") + static_cast<char>(c))) << c;
  }
  // The explicit length keeps the zero byte in the string; without it the constructor would stop
  // there and test the valid name "a".
  EXPECT_FALSE(IsValidFileName(std::string("a\0b", 3)));
}

// The character after an ampersand is copied as it stands, so "&_x" gives "__x", while an
// underscore elsewhere is doubled to stay literal. An ampersand at the end vanishes.
TEST(DialogText, TurnsAmpersandMnemonicsIntoUnderscores) {
  const std::pair<const char*, const char*> cases[] = {
      {"&Ok", "_Ok"},
      {"Save &as", "Save _as"},
      {"Salt && pepper", "Salt & pepper"},
      {"snake_case", "snake__case"},
      {"&_x", "__x"},
      {"end&", "end"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MnemonicCaption(in), out) << in;
}

}  // namespace
}  // namespace texcut
