#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "saving/atomic_file.h"
#include "saving/bmp_writer.h"
#include "saving/image_file.h"
#include "saving/temporary_name.h"
#include "tests/support/special_files.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t TypeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// A 2 x 2 picture of 24-bit pixels.
struct TinySurface {
  std::uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  SurfaceView view() const { return {bytes, 2, 2, 6, 24, {}}; }
};

// Every writer refuses, before writing anything, a target that is there and
// is not a regular file: the rename would put a regular file in place of a
// device or FIFO. The thing stays as it was, and nothing is left beside it.
TEST(AtomicFile, RefusesTargetsThatAreNotRegularFiles) {
  const auto image_file = [](ImageFileFormat format) {
    return [format](const std::string& p, std::string* why) {
      return WriteImageFile(TinySurface().view(), p.c_str(), format, why);
    };
  };
  const struct {
    const char* name;
    std::function<bool(const std::string&, std::string*)> write;
  } writers[] = {
      {"AtomicFile",
       [](const std::string& p, std::string* why) {
         AtomicFile file;
         const bool ok = file.Open(p.c_str()) && file.Write("x", 1) && file.Commit();
         *why = file.error();
         return ok;
       }},
      {"BMP", image_file(ImageFileFormat::kBmp)},
      {"PNG", image_file(ImageFileFormat::kPng)},
      {"TGA", image_file(ImageFileFormat::kTga)},
      // The classic save says only no; errno says why.
      {"classic BMP",
       [](const std::string& p, std::string*) {
         return WriteSurfaceBmp(TinySurface().view(), p.c_str()) == 1;
       }},
  };
  for (const test::SpecialFile& kind : test::kSpecialFiles) {
    for (const auto& writer : writers) {
      TempDir dir;
      const std::string target = dir.file("t.bmp");
      if (!test::MakeSpecialFile(kind.type, target)) continue;  // no right to make devices
      std::string why = "(none)";
      errno = 0;
      EXPECT_FALSE(writer.write(target, &why)) << writer.name << " over " << kind.name;
      EXPECT_EQ(errno, kind.type == S_IFDIR ? EISDIR : EEXIST) << writer.name << " over " << kind.name;
      if (std::string(writer.name) != "classic BMP") {
        EXPECT_EQ(why, "can't write '" + target + "': it is " + kind.name +
                           ", not a regular file");
      }
      EXPECT_EQ(TypeOf(target), kind.type) << writer.name << " over " << kind.name;
      EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"t.bmp"}) << writer.name;
    }
  }
}

// A replaced file keeps its permission bits (and, where the process may
// give it, its owner); a new one gets what the umask leaves of 0666.
TEST(AtomicFile, ReplacedFileKeepsItsPermissions) {
  struct Umask {
    mode_t old = umask(022);
    ~Umask() { umask(old); }
  } known_umask;
  const bool root = geteuid() == 0;
  for (const mode_t mode : {0444, 0600, 0640, 0755, 0666, 0000}) {
    TempDir dir;
    const std::string path = dir.file("t");
    test::WriteFileBytes(path, {1, 2, 3});
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    if (root) {
      ASSERT_EQ(chown(path.c_str(), 12345, 23456), 0);
    }
    AtomicFile file;
    ASSERT_TRUE(file.Open(path.c_str())) << file.error();
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Commit()) << file.error();
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    if (root) {
      EXPECT_EQ(st.st_uid, 12345u);
      EXPECT_EQ(st.st_gid, 23456u);
    }
    EXPECT_EQ(ReadFileBytes(path), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
  }
  TempDir dir;
  const std::string fresh = dir.file("fresh");
  AtomicFile file;
  ASSERT_TRUE(file.Open(fresh.c_str()) && file.Write("x", 1) && file.Commit()) << file.error();
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A symbolic link is replaced by a regular file; what it points to, a file
// or a FIFO, is left alone.
TEST(AtomicFile, ReplacesASymlinkItselfNotWhatItPointsTo) {
  for (const bool fifo : {false, true}) {
    TempDir dir;
    const std::string pointed = dir.file("pointed");
    if (fifo) {
      ASSERT_EQ(mkfifo(pointed.c_str(), 0644), 0);
    } else {
      test::WriteFileBytes(pointed, {7, 7});
    }
    const std::string link = dir.file("link");
    fs::create_symlink("pointed", link);
    AtomicFile file;
    ASSERT_TRUE(file.Open(link.c_str())) << file.error();
    ASSERT_TRUE(file.Write("ab", 2));
    ASSERT_TRUE(file.Commit()) << file.error();
    EXPECT_EQ(TypeOf(link), S_IFREG);
    EXPECT_EQ(ReadFileBytes(link), (std::vector<std::uint8_t>{'a', 'b'}));
    EXPECT_EQ(TypeOf(pointed), fifo ? S_IFIFO : S_IFREG);
    if (!fifo) {
      EXPECT_EQ(ReadFileBytes(pointed), (std::vector<std::uint8_t>{7, 7}));
    }
  }
}

// Any name the folder takes can be written, up to 255 bytes, though the
// temporary name adds to it: that one is cut short, not through a UTF-8
// character, and still says who wrote it.
TEST(AtomicFile, WritesNamesUpToTheLongestTheFolderTakes) {
  const std::string e_acute = "\xC3\xA9";
  const std::string names[] = {
      std::string(200, 'a') + ".png", std::string(231, 'b') + ".png",
      std::string(245, 'c') + ".bmp", std::string(255, 'd'),
      e_acute + std::string(249, 'e') + ".tga",  // 255 bytes
      std::string(1, 'f') + [&] {
        std::string s;
        for (int i = 0; i < 127; ++i) s += e_acute;  // 254 bytes of two-byte characters
        return s;
      }(),
  };
  for (const std::string& name : names) {
    TempDir dir;
    const std::string path = dir.file(name);
    AtomicFile file;
    ASSERT_TRUE(file.Open(path.c_str())) << name.size() << ": " << file.error();
    const std::vector<std::string> open = Entries(dir.path());
    ASSERT_EQ(open.size(), 1u);
    const std::string& temp = open[0];
    EXPECT_LE(temp.size(), 255u);
    const auto owner = TemporaryNameOwner(temp);
    ASSERT_TRUE(owner) << temp;
    EXPECT_EQ(owner->pid, getpid());
    EXPECT_EQ(owner->host, HostTag());
    // The part of the name kept is a whole-character prefix of the name.
    const std::string kept = temp.substr(0, temp.rfind(".tmp-texcut-"));
    EXPECT_EQ(name.compare(0, kept.size(), kept), 0) << temp;
    if (kept.size() < name.size()) {
      EXPECT_NE(static_cast<unsigned char>(name[kept.size()]) & 0xC0, 0x80) << temp;
      EXPECT_GT(kept.size() + 40, 255u) << "cut shorter than it needs: " << temp;
    }
    ASSERT_TRUE(file.Write("z", 1));
    ASSERT_TRUE(file.Commit()) << name.size() << ": " << file.error();
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{name});
  }
}

TEST(TemporaryName, SaysWhoMadeItAndNothingElseDoes) {
  const TemporaryOwner owner{0x0badf00d, 4194304};
  const std::string name = TemporaryName("wall.png", owner, 0x12, 255);
  EXPECT_EQ(name, "wall.png.tmp-texcut-0badf00d-4194304-00000012");
  const auto back = TemporaryNameOwner(name);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->host, owner.host);
  EXPECT_EQ(back->pid, owner.pid);
  // A name only looking like one: the old form, other programs' names, a
  // field of the wrong form.
  for (const char* other : {"wall.png.tmp-123-456", "wall.png", ".tmp-texcut-", "a.tmp-texcut-0badf00d-12",
                            "a.tmp-texcut-0badf00g-12-00000001", "a.tmp-texcut-0badf00d-0-00000001",
                            "a.tmp-texcut-0badf00d-012-00000001", "a.tmp-texcut-0badf00d-1x-00000001",
                            "a.tmp-texcut-0badf00d-1-0000001", "a.tmp-texcut-0BADF00D-1-00000001",
                            "a.tmp-texcut-0badf00d-1-00000001.png", "a.tmp-texcut-0badf00d-99999999999-00000001"}) {
    EXPECT_FALSE(TemporaryNameOwner(other)) << other;
  }
}

// A pid that ran here and no longer runs.
pid_t DeadPid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(RemoveDeadTemporaries, RemovesOnlyThoseOfProcessesOfThisMachineThatDied) {
  TempDir dir;
  const std::uint32_t here = HostTag();
  const pid_t dead = DeadPid();
  const auto name = [](const char* base, std::uint32_t host, pid_t pid) {
    return TemporaryName(base, TemporaryOwner{host, pid}, 0xabcdef01, 255);
  };
  const std::string gone = name("a.png", here, dead);
  const std::vector<std::string> kept = {
      name("b.png", here, getpid()),   // this process's own
      name("c.png", here, getppid()),  // a live process's
      name("d.png", here ^ 1, dead),   // another machine's, sharing the folder
      "e.png.tmp-1-2",                 // not one of ours
      "f.png",
  };
  for (const std::string& f : kept) test::WriteFileBytes(dir.file(f), {1});
  test::WriteFileBytes(dir.file(gone), {1});
  // Only regular files go: a folder or link of such a name is someone else's.
  const std::string folder = name("g", here, dead), link = name("h", here, dead);
  fs::create_directory(dir.file(folder));
  fs::create_symlink("f.png", dir.file(link));

  EXPECT_EQ(RemoveDeadTemporaries(dir.path()), 1u);
  std::vector<std::string> expected = kept;
  expected.push_back(folder);
  expected.push_back(link);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(dir.path()), expected);
  EXPECT_EQ(RemoveDeadTemporaries(dir.file("missing")), 0u);
}

}  // namespace
}  // namespace texcut
