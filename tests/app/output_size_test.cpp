/*
 * Checks in two tables how a typed size becomes an output size: text is parsed into a request for
 * a width, a height or a longer side, and the request is resolved, with an aspect if there is one,
 * into both sides or a message of refusal. The second table unwraps the parsed request unchecked,
 * so each of its texts must be one that parses.
 */
#include <gtest/gtest.h>

#include "app/output_size.h"

namespace texcut {
namespace {

TEST(OutputSize, ParsesTheFourForms) {
  struct Case {
    const char* text;
    bool ok;
    std::optional<std::int32_t> width, height, longer;
  } cases[] = {
      {"256", true, {}, {}, 256},       {"1x1", true, 1, 1, {}},         {"16384x3", true, 16384, 3, {}},
      {"640x", true, 640, {}, {}},      {"x480", true, {}, 480, {}},     {"0", false, {}, {}, {}},
      {"16385", false, {}, {}, {}},     {"x", false, {}, {}, {}},        {"12x-3", false, {}, {}, {}},
      {"1.5x2", false, {}, {}, {}},     {"", false, {}, {}, {}},         {"64X64", false, {}, {}, {}},
  };
  for (const Case& c : cases) {
    const auto r = ParseSizeRequest(c.text);
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (!r) continue;
    EXPECT_EQ(r->width, c.width) << c.text;
    EXPECT_EQ(r->height, c.height) << c.text;
    EXPECT_EQ(r->longer, c.longer) << c.text;
  }
}

// The aspect is width over height, so 1000 at 0.5 gives 500 x 1000. x16384 at 1.01 would need a
// width of about 16548, more than the largest side that parses, and is refused.
TEST(OutputSize, TheOtherSideFollowsTheAspect) {
  struct Case {
    const char* text;
    std::optional<double> aspect;
    std::int32_t width, height;  // 0: refused
  } cases[] = {
      {"256", {}, 256, 256},          {"300x200", {}, 300, 200},      {"1000", 2.0, 1000, 500},
      {"1000", 0.5, 500, 1000},       {"999", 1.5, 999, 666},         {"640x", 4.0 / 3, 640, 480},
      {"x480", 4.0 / 3, 640, 480},    {"16", 1000.0, 16, 1},          {"x16384", 1.01, 0, 0},
      {"300x200", 1.5, 0, 0},         {"640x", {}, 0, 0},
  };
  for (const Case& c : cases) {
    const auto r = ResolveOutputSize(*ParseSizeRequest(c.text), c.aspect);
    if (c.width == 0) {
      EXPECT_TRUE(std::holds_alternative<std::string>(r)) << c.text;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<OutputSize>(r)) << c.text << ": " << std::get<std::string>(r);
    EXPECT_EQ(std::get<OutputSize>(r).width, c.width) << c.text;
    EXPECT_EQ(std::get<OutputSize>(r).height, c.height) << c.text;
  }
}

}  // namespace
}  // namespace texcut
