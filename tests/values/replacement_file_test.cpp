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

}  // namespace
}  // namespace wos::test
