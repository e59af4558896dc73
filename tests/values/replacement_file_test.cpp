// Replacement files: the name changes only at commit, a link under the name is replaced
// and never followed, nothing is left behind when the file is given up, and the mode is
// the usual one.
#include "values/replacement_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "values/files.h"

namespace wos::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_here() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

using ReplacementFileTest = InScratchDir;

TEST_F(ReplacementFileTest, TheNameKeepsItsOldContentUntilCommit) {
  write_file("out.csv", "old");
  ReplacementFile f;
  ASSERT_TRUE(f.open(AT_FDCWD, "out.csv"));
  ASSERT_TRUE(f.write(std::string(200000, 'x')));  // more than one buffer
  EXPECT_EQ(read_file("out.csv"), "old");
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(read_file("out.csv"), std::string(200000, 'x'));
  EXPECT_EQ(names_here(), std::vector<std::string>{"out.csv"});
}

TEST_F(ReplacementFileTest, AbandonedOrDestroyedFilesLeaveNothingBehind) {
  write_file("out.csv", "old");
  {
    ReplacementFile f;
    ASSERT_TRUE(f.open(AT_FDCWD, "out.csv"));
    f.write("new");
  }
  ReplacementFile g;
  ASSERT_TRUE(g.open(AT_FDCWD, "out.csv"));
  g.write("new");
  g.abandon();
  EXPECT_FALSE(g.commit());
  EXPECT_EQ(read_file("out.csv"), "old");
  EXPECT_EQ(names_here(), std::vector<std::string>{"out.csv"});
}

TEST_F(ReplacementFileTest, ALinkUnderTheNameIsReplacedNotFollowed) {
  write_file("target", "precious");
  fs::create_symlink("target", "out.csv");
  ReplacementFile f;
  ASSERT_TRUE(f.open(AT_FDCWD, "out.csv"));
  f.write("report");
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(read_file("target"), "precious");
  EXPECT_FALSE(fs::is_symlink("out.csv"));
  EXPECT_EQ(read_file("out.csv"), "report");
}

TEST_F(ReplacementFileTest, ModeIsTheUsualOneAndBadNamesAreRefused) {
  const mode_t old = ::umask(022);
  ReplacementFile f;
  ASSERT_TRUE(f.open(AT_FDCWD, "a.txt"));
  ASSERT_TRUE(f.commit());
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat("a.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  for (const char* bad : {"", "sub/a.txt"}) {
    ReplacementFile g;
    EXPECT_FALSE(g.open(AT_FDCWD, bad)) << bad;
    EXPECT_NE(g.error(), 0);
  }
  ReplacementFile h;
  EXPECT_FALSE(h.open(AT_FDCWD, std::string("a\0b", 3)));
}

TEST_F(ReplacementFileTest, AFolderUnderTheNameFailsTheCommitAndKeepsTheFolder) {
  fs::create_directory("out.csv");
  write_file("out.csv/inside", "x");
  ReplacementFile f;
  ASSERT_TRUE(f.open(AT_FDCWD, "out.csv"));
  f.write("report");
  EXPECT_FALSE(f.commit());
  EXPECT_NE(f.error(), 0);
  EXPECT_TRUE(fs::is_directory("out.csv"));
  EXPECT_EQ(names_here(), std::vector<std::string>{"out.csv"});
}

// The new file takes the mode (and owner and group) of the plain file it replaces; a new
// name, or a link under the name, gives the usual mode.
TEST_F(ReplacementFileTest, TheModeOfTheReplacedFileIsKept) {
  const mode_t old = ::umask(022);
  struct Case {
    mode_t before;  // 0: no file under the name
    mode_t after;
  } const cases[] = {{0600, 0600}, {0640, 0640}, {0444, 0444}, {0755, 0755}, {0, 0644}};
  for (const Case& c : cases) {
    if (c.before != 0) {
      write_file("data.txt", "old");
      ASSERT_EQ(::chmod("data.txt", c.before), 0);
    }
    ReplacementFile f;
    ASSERT_TRUE(f.open(AT_FDCWD, "data.txt"));
    f.write("new");
    ASSERT_TRUE(f.commit());
    struct stat st {};
    ASSERT_EQ(::stat("data.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
    EXPECT_EQ(read_file("data.txt"), "new");
    fs::remove("data.txt");
  }
  write_file("target", "x");
  ASSERT_EQ(::chmod("target", 0600), 0);
  fs::create_symlink("target", "out.csv");
  ReplacementFile l;
  ASSERT_TRUE(l.open(AT_FDCWD, "out.csv"));
  ASSERT_TRUE(l.commit());
  struct stat st {};
  ASSERT_EQ(::lstat("out.csv", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ::umask(old);
}

// While it is written the file has no name in the folder (where the file system allows),
// so a process killed meanwhile leaves nothing; where it has one, it is of the program's
// temporary pattern, which the next run removes.
TEST_F(ReplacementFileTest, NoNameInTheFolderUntilTheFileIsInPlace) {
  ReplacementFile f;
  ASSERT_TRUE(f.open(AT_FDCWD, "countries.csv"));
  f.write(std::string(100000, 'x'));
  ASSERT_TRUE(f.finish());
  for (const std::string& n : names_here()) EXPECT_TRUE(is_temporary_name(n)) << n;
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(names_here(), std::vector<std::string>{"countries.csv"});
}

// Several files go in place together only when all of them are complete; one that cannot
// be put in place (a folder under its name) leaves every name as it was.
TEST_F(ReplacementFileTest, FilesPutInPlaceTogetherOrNotAtAll) {
  write_file("a.csv", "old a");
  write_file("c.csv", "old c");
  fs::create_directory("b.csv");
  {
    ReplacementFile a, b, c;
    ASSERT_TRUE(a.open(AT_FDCWD, "a.csv"));
    ASSERT_TRUE(b.open(AT_FDCWD, "b.csv"));
    ASSERT_TRUE(c.open(AT_FDCWD, "c.csv"));
    a.write("new a");
    b.write("new b");
    c.write("new c");
    ReplacementFile* failed = nullptr;
    ReplacementFile* all[] = {&a, &b, &c};
    EXPECT_FALSE(commit_together(all, failed));
    EXPECT_EQ(failed, &b);
    EXPECT_EQ(b.error(), EISDIR);
  }
  EXPECT_EQ(read_file("a.csv"), "old a");
  EXPECT_EQ(read_file("c.csv"), "old c");
  EXPECT_EQ(names_here(), (std::vector<std::string>{"a.csv", "b.csv", "c.csv"}));
  fs::remove("b.csv");
  ReplacementFile a, b;
  ASSERT_TRUE(a.open(AT_FDCWD, "a.csv"));
  ASSERT_TRUE(b.open(AT_FDCWD, "b.csv"));
  a.write("new a");
  b.write("new b");
  ReplacementFile* failed = nullptr;
  ReplacementFile* both[] = {&a, &b};
  ASSERT_TRUE(commit_together(both, failed));
  EXPECT_EQ(read_file("a.csv"), "new a");
  EXPECT_EQ(read_file("b.csv"), "new b");
  EXPECT_EQ(names_here(), (std::vector<std::string>{"a.csv", "b.csv", "c.csv"}));
}

}  // namespace
}  // namespace wos::test
