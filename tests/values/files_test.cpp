// Low-level file functions, in a scratch folder.
#include "values/files.h"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <string>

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
