// Low-level file functions, in a scratch folder.
#include "values/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "values/text.h"

namespace wos {
namespace {

using namespace std::string_literals;
using test::read_file;
using test::write_file;

class Files : public test::InScratchDir {};

TEST_F(Files, FreadKeepsTheTailOfTheBuffer) {
  write_file("in.txt", std::string(100, 'a') + std::string(30, 'b'));
  const std::int64_t h = FOPEN("in.txt");
  ASSERT_GE(h, 0);
  Text buffer = SPACE(100);
  EXPECT_EQ(FREAD(h, buffer, 100), 100);
  EXPECT_EQ(buffer, std::string(100, 'a'));
  buffer = SPACE(100);
  EXPECT_EQ(FREAD(h, buffer, 100), 30);
  EXPECT_EQ(buffer, std::string(30, 'b') + std::string(70, ' '));
  EXPECT_EQ(FREAD(h, buffer, 100), 0);  // end of file
  EXPECT_EQ(buffer.size(), 100u);
  EXPECT_TRUE(FCLOSE(h));
}

TEST_F(Files, FreadNeedsABufferOfAtLeastNBytes) {
  write_file("in.txt", "0123456789");
  const std::int64_t h = FOPEN("in.txt");
  Text small = "xyz";
  EXPECT_EQ(FREAD(h, small, 4), 0);
  EXPECT_EQ(small, "xyz");
  EXPECT_EQ(FREAD(h, small, 0), 0);
  EXPECT_EQ(FREAD(h, small, -1), 0);
  // Nothing was consumed.
  EXPECT_EQ(FREAD(h, small, 3), 3);
  EXPECT_EQ(small, "012");
  FCLOSE(h);
}

TEST_F(Files, HandlesThatAreNotOpenDoNothing) {
  Text buffer = SPACE(10);
  for (const std::int64_t h : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{1}, std::int64_t{2},
                               std::int64_t{1} << 40, std::int64_t{-5}}) {
    EXPECT_EQ(FREAD(h, buffer, 10), 0) << h;
    EXPECT_EQ(FWRITE(h, "abc"), 0) << h;
    EXPECT_EQ(FWRITE(h, "abc", 2), 0) << h;
  }
  EXPECT_FALSE(FCLOSE(-1));
  EXPECT_EQ(buffer, SPACE(10));
  // A descriptor the library did not open (the table store's, say) is left alone.
  const int foreign = ::open(".", O_RDONLY);
  ASSERT_GE(foreign, 0);
  EXPECT_FALSE(FCLOSE(foreign));
  EXPECT_EQ(::close(foreign), 0);
}

TEST_F(Files, CreateWriteCloseRoundTripsEveryByte) {
  write_file("out.txt", "old content that is longer");
  const std::int64_t h = FCREATE("out.txt");
  ASSERT_GE(h, 0);
  const std::string bytes = "a\0b\xff\r\n\x1a"s;
  EXPECT_EQ(FWRITE(h, bytes), 7);
  EXPECT_EQ(FWRITE(h, "12345", 2), 2);
  EXPECT_EQ(FWRITE(h, "xy", 10), 2);
  EXPECT_EQ(FWRITE(h, "zzz", 0), 0);  // nothing: the end stays where it is
  EXPECT_EQ(FWRITE(h, ""), 0);
  EXPECT_TRUE(FCLOSE(h));
  EXPECT_FALSE(FCLOSE(h));  // already closed
  EXPECT_EQ(read_file("out.txt"), bytes + "12xy");
}

TEST_F(Files, OpenFailures) {
  EXPECT_EQ(FOPEN("missing.txt"), -1);
  EXPECT_EQ(FOPEN(""), -1);
  EXPECT_EQ(FOPEN("in\0.txt"s), -1);
  std::filesystem::create_directory("folder");
  EXPECT_EQ(FOPEN("folder"), -1);
  EXPECT_EQ(FCREATE("folder"), -1);
  EXPECT_EQ(FCREATE("no/such/folder.txt"), -1);
}

TEST_F(Files, FeraseDeletesExactlyTheNamedFile) {
  write_file("temp.dbf", "x");
  write_file("temp*.dbf", "literal name");
  EXPECT_EQ(FERASE("temp*.dbf"), -1);
  EXPECT_EQ(FERASE("temp?dbf"), -1);
  EXPECT_TRUE(std::filesystem::exists("temp.dbf"));
  EXPECT_TRUE(std::filesystem::exists("temp*.dbf"));
  EXPECT_EQ(FERASE("temp.dbf"), 0);
  EXPECT_FALSE(std::filesystem::exists("temp.dbf"));
  EXPECT_EQ(FERASE("temp.dbf"), -1);
  EXPECT_EQ(FERASE(""), -1);
  EXPECT_EQ(FERASE("temp*.dbf\0"s), -1);
}

TEST_F(Files, FileMatchesPatternsInTheCurrentFolder) {
  write_file("temp.dbf", "");
  std::filesystem::create_directory("sub");
  write_file("sub/words.txt", "");
  std::filesystem::create_directory("dir.dbf");
  struct Case {
    std::string name;
    bool exists;
  } const cases[] = {
      {"temp.dbf", true},   {"temp*.dbf", true},     {"t?mp.dbf", true},
      {"*", true},          {"*.*", true},           {"temp.dbf*", true},
      {"*.ntx", false},     {"x*", false},           {"temp", false},
      {"t?mp", false},      {"dir.dbf", false},      {"dir*", false},
      {"", false},          {"sub/*.txt", true},     {"sub/w?rds.txt", true},
      {"sub/*.dbf", false}, {"s*/words.txt", false}, {"temp.dbf\0"s, false},
  };
  for (const auto& c : cases) EXPECT_EQ(FILE(c.name), c.exists) << c.name;
}

namespace fs = std::filesystem;

// Sets the umask for one test and puts the old one back.
class Umask {
 public:
  explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
  ~Umask() { ::umask(saved_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t saved_;
};

mode_t mode_of(const std::string& name) {
  struct stat st {};
  EXPECT_EQ(::lstat(name.c_str(), &st), 0) << name;
  return st.st_mode & 07777;
}

std::string read_fd(int fd) {
  std::string bytes(64, '\0');
  const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

// Whatever stands under the name, the new file is a plain file of the folder, empty, with
// mode 0666 less the umask, and nothing the name led to changes.
TEST_F(Files, NewFilesReplaceWhatStandsUnderTheNameWithoutFollowingIt) {
  const Umask mask(027);
  fs::create_directory("elsewhere");
  write_file("elsewhere/target", "not ours");
  struct Case {
    std::string name;
    void (*plant)(const std::string&);
  } const cases[] = {
      {"absent.dbf", [](const std::string&) {}},
      {"plain.dbf", [](const std::string& n) { write_file(n, "old bytes"); }},
      {"hard.dbf", [](const std::string& n) { fs::create_hard_link("elsewhere/target", n); }},
      {"link.dbf", [](const std::string& n) { fs::create_symlink("elsewhere/target", n); }},
      {"dangling.dbf", [](const std::string& n) { fs::create_symlink("elsewhere/new", n); }},
      {"tofolder.dbf", [](const std::string& n) { fs::create_directory_symlink("elsewhere", n); }},
  };
  for (const Case& c : cases) {
    c.plant(c.name);
    const int fd = create_new_file(c.name);
    ASSERT_GE(fd, 0) << c.name << ": " << std::strerror(errno);
    EXPECT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.name))) << c.name;
    EXPECT_EQ(read_file(c.name), "new") << c.name;
    EXPECT_EQ(mode_of(c.name), 0640) << c.name;
  }
  EXPECT_EQ(read_file("elsewhere/target"), "not ours");
  EXPECT_FALSE(fs::exists("elsewhere/new"));
  // FCREATE makes its files the same way.
  fs::create_symlink("elsewhere/target", "abstract.txt");
  const std::int64_t h = FCREATE("abstract.txt");
  ASSERT_GE(h, 0);
  EXPECT_EQ(FWRITE(h, "abstracts"), 9);
  FCLOSE(h);
  EXPECT_EQ(read_file("abstract.txt"), "abstracts");
  EXPECT_EQ(read_file("elsewhere/target"), "not ours");
}

TEST_F(Files, NamesThatCannotBeErasedAreNotReplaced) {
  fs::create_directory("folder.dbf");
  write_file("folder.dbf/inside", "kept");
  struct Case {
    std::string name;
    int err;
  } const cases[] = {
      {"folder.dbf", EISDIR}, {"no/such/folder.dbf", ENOENT}, {"", EINVAL}, {"nul\0.dbf"s, EINVAL}};
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(create_new_file(c.name), -1) << c.name;
    EXPECT_EQ(errno, c.err) << c.name;
  }
  EXPECT_EQ(os_code_from_errno(EISDIR), 5);
  EXPECT_EQ(read_file("folder.dbf/inside"), "kept");
}

TEST_F(Files, ALinkInAFolderWeMayNotChangeIsNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser may change any folder";
  write_file("target", "kept");
  fs::create_directory("locked");
  fs::create_symlink("../target", "locked/link.dbf");
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
  errno = 0;
  EXPECT_EQ(create_new_file("locked/link.dbf"), -1);
  EXPECT_EQ(errno, EACCES);
  fs::permissions("locked", fs::perms::owner_all);
  EXPECT_TRUE(fs::is_symlink("locked/link.dbf"));
  EXPECT_EQ(read_file("target"), "kept");
}

TEST_F(Files, TemporaryFilesGetNewUniqueNamesBesideTheirFile) {
  const Umask mask(022);
  fs::create_directory("sub");
  std::string first, second;
  const int a = create_temporary_file("sub/core.dbt", "wosmemo", first);
  const int b = create_temporary_file("sub/core.dbt", "wosmemo", second);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ::close(a);
  ::close(b);
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    EXPECT_EQ(name.rfind("sub/wosmemo", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("sub/wosmemo").size() + 6) << name;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name))) << name;
    EXPECT_EQ(mode_of(name), 0644) << name;
  }
  std::string made;
  const int plain = create_temporary_file("core.dbt", "wosmemo", made);
  ASSERT_GE(plain, 0);
  ::close(plain);
  EXPECT_EQ(made.rfind("wosmemo", 0), 0u) << made;
  errno = 0;
  EXPECT_EQ(create_temporary_file("missing/core.dbt", "wosmemo", made), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(Files, OpeningForUpdateRefusesALink) {
  write_file("t.dbf", "table");
  fs::create_symlink("t.dbf", "link.dbf");
  const int fd = open_for_update("t.dbf");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_fd(fd), "table");
  ::close(fd);
  errno = 0;
  EXPECT_EQ(open_for_update("link.dbf"), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(os_code_from_errno(ELOOP), 5);  // access denied
  EXPECT_EQ(open_for_update("missing.dbf"), -1);
  EXPECT_EQ(errno, ENOENT);
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A temporary file has no name where the file system allows; given one, it is of the
// program's own pattern and is locked while its maker holds it open.
TEST_F(Files, TemporaryFilesHaveNoNameUntilGivenOneAndAreLockedWhileOpen) {
  fs::create_directory("sub");
  std::string name = "unset";
  const int fd = create_temporary_beside("sub/core.dbt", name);
  ASSERT_GE(fd, 0);
  if (!name.empty()) GTEST_SKIP() << "this file system makes no file without a name: " << name;
  EXPECT_TRUE(names_in("sub").empty());
  ASSERT_EQ(::write(fd, "text", 4), 4);
  const int dir = ::open("sub", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string given;
  ASSERT_TRUE(name_temporary(fd, dir, "core.dbt", given));
  EXPECT_TRUE(is_temporary_name(given)) << given;
  EXPECT_EQ(given.rfind("core.dbt.wos-", 0), 0u) << given;
  EXPECT_EQ(read_file("sub/" + given), "text");
  // Alive: its maker holds it, so it is no stale temporary.
  EXPECT_EQ(remove_stale_temporaries(dir), 0);
  EXPECT_EQ(names_in("sub"), std::vector<std::string>{given});
  ::close(fd);
  // Its maker is gone: the next run removes it.
  EXPECT_EQ(remove_stale_temporaries(dir), 1);
  EXPECT_TRUE(names_in("sub").empty());
  ::close(dir);
}

// Only plain files of the pattern that nobody holds go; names like it, links, folders and
// files held open and locked stay.
TEST_F(Files, StaleTemporariesAreOnlyThoseOfTheProgramsOwnPattern) {
  const std::vector<std::string> stale = {".data.txt.wos-k3J9xq", "core.dbt.wos-000000", "nr.ntx.wos-aZ9bY8"};
  const std::vector<std::string> kept = {
      "data.txt",     ".data.txt.k3J9xq", "x.wos-k3J9x",     "x.wos-k3J9xq1",     "x.wos-k3J9-q",
      "x.wos_k3J9xq", ".wos-k3J9xq",      "link.wos-abcdef", "folder.wos-abcdef", "held.wos-abcdef",
  };
  for (const std::string& n : stale) write_file(n, "left");
  for (const std::string& n : kept) write_file(n, "mine");
  fs::remove("link.wos-abcdef");
  fs::create_symlink("data.txt", "link.wos-abcdef");
  fs::remove("folder.wos-abcdef");
  fs::create_directory("folder.wos-abcdef");
  const int held = ::open("held.wos-abcdef", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_EQ(remove_stale_temporaries(AT_FDCWD), 3);
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in("."), expected);
  EXPECT_EQ(read_file("held.wos-abcdef"), "mine");
  ::close(held);
  for (const std::string& n : stale) EXPECT_TRUE(is_temporary_name(n)) << n;
}

// The folder lock: held by one, busy for every other (in this process too, as for another
// process: the lock belongs to the open folder), free again once given back; no file.
TEST_F(Files, FolderLockIsHeldByOneAtATimeAndLeavesNoFile) {
  {
    const FolderLock first(".");
    EXPECT_EQ(first.state(), FolderLock::State::kHeld);
    const FolderLock second(".");
    EXPECT_EQ(second.state(), FolderLock::State::kBusy);
    EXPECT_FALSE(folder_lock_allows(second, "wos-collab"));
    EXPECT_TRUE(folder_lock_allows(first, "wos-collab"));
    fs::create_directory("other");
    EXPECT_EQ(FolderLock("other").state(), FolderLock::State::kHeld);  // another folder
  }
  const FolderLock again(".");
  EXPECT_EQ(again.state(), FolderLock::State::kHeld);
  EXPECT_EQ(names_in("."), std::vector<std::string>{"other"});
  const FolderLock missing("no-such-folder");
  EXPECT_EQ(missing.state(), FolderLock::State::kUnavailable);
  EXPECT_EQ(missing.error(), ENOENT);
  EXPECT_TRUE(folder_lock_allows(missing, "wos-collab"));  // said, and the run goes on
}

TEST(OsCodes, FromErrno) {
  EXPECT_EQ(os_code_from_errno(0), 0);
  EXPECT_EQ(os_code_from_errno(ENOENT), 2);
  EXPECT_EQ(os_code_from_errno(EACCES), 5);
  EXPECT_EQ(os_code_from_errno(EPERM), 5);
  EXPECT_EQ(os_code_from_errno(EROFS), 5);
  EXPECT_EQ(os_code_from_errno(EWOULDBLOCK), 32);
  EXPECT_EQ(os_code_from_errno(EAGAIN), 32);
  EXPECT_EQ(os_code_from_errno(EBUSY), 32);
  EXPECT_EQ(os_code_from_errno(ENOSPC), 112);
  EXPECT_NE(os_code_from_errno(EIO), 0);  // any other failure still shows an OS code
}

}  // namespace
}  // namespace wos
