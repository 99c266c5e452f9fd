/*
 * Checks, on real files in a temporary folder, that paths are compared by the file they reach and
 * not by their spelling. One test gives SameFile pairs of paths, first for files that exist and
 * then for names not made yet. The other gives FirstClash the files to read and the files to
 * write, each with its role, and expects a sentence about the first write that meets a read or an
 * earlier write.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/file_identity.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

namespace fs = std::filesystem;

TEST(FileIdentity, PathsReachingOneFileMatchWhetherOrNotItExists) {
  test::TempDir dir;
  const auto at = [&](const std::string& name) { return dir.file(name); };
  fs::create_directory(at("sub"));
  test::WriteFileBytes(at("photo.png"), {1, 2, 3});
  test::WriteFileBytes(at("other.png"), {1, 2, 3});
  fs::create_symlink(at("photo.png"), at("link.png"));
  // A hard link leads nowhere in its path, so resolving links would still give two names; its case
  // passes only if the files themselves are compared.
  fs::create_hard_link(at("photo.png"), at("hard.png"));
  fs::create_directory_symlink(at("sub"), at("sublink"));
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {at("photo.png"), at("photo.png"), true},
      {at("photo.png"), at("sub/../photo.png"), true},
      {at("photo.png"), at("link.png"), true},
      {at("photo.png"), at("hard.png"), true},
      {at("photo.png"), at("other.png"), false},  // equal bytes, another file
      // Not made yet: the folder and the name decide.
      {at("new.png"), at("sub/.././new.png"), true},
      {at("sub/new.png"), at("sublink/new.png"), true},
      {at("new.png"), at("sub/new.png"), false},
      {at("new.png"), at("New.png"), false},
      {at("none/new.png"), at("none/../none/new.png"), true},
      {at("none/new.png"), at("none/old.png"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " / " << c.b;

  // A relative spelling from the current folder.
  const fs::path was = fs::current_path();
  // The current folder belongs to the whole process, so it is put back below. The checks between
  // don't stop the test, so a failed one still gets there.
  fs::current_path(dir.path());
  EXPECT_TRUE(SameFile("photo.png", at("photo.png")));
  EXPECT_TRUE(SameFile("new.png", "./sub/../new.png"));
  fs::current_path(was);
}

TEST(FileIdentity, TheFirstClashNamesBothRoles) {
  test::TempDir dir;
  const std::string photo = dir.file("photo.png");
  test::WriteFileBytes(photo, {1});
  fs::create_directory(dir.file("x"));
  // An empty path is a role not in use. The last case also writes to an empty path, and the two
  // must not count as one file.
  const std::vector<NamedFile> reads = {{"the picture", photo}, {"the corner file", ""}};
  struct Case {
    std::vector<NamedFile> writes;
    std::string clash;  // empty: none
  } cases[] = {
      {{{"the output", dir.file("a.png")}, {"the corner file to write", dir.file("a.json")}}, ""},
      {{{"the output", photo}}, "the output '" + photo + "' is also the picture"},
      {{{"the output", dir.file("x/../photo.png")}},
       "the output '" + dir.file("x/../photo.png") + "' is also the picture '" + photo + "'"},
      {{{"the output", dir.file("a.png")}, {"the corner file to write", dir.file("a.png")}},
       "the corner file to write '" + dir.file("a.png") + "' is also the output"},
      {{{"the output", dir.file("a.png")}, {"the corner file to write", ""}}, ""},
  };
  for (const Case& c : cases) {
    const auto clash = FirstClash(reads, c.writes);
    EXPECT_EQ(clash.value_or(""), c.clash);
  }
}

}  // namespace
}  // namespace texcut
