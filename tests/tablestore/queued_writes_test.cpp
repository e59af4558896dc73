// Queued writes: the records and memo texts of a table are written by the writer thread
// while the stage goes on; what the stage reads back is what it wrote, and a write that
// fails there is raised on the stage's thread (at its next check, before a read meets what
// the write left out, or when the run finishes) with the message of a failed write of that
// file and the table left whole.
#include "tablestore/queued_writes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "support/tables.h"
#include "tablestore/dbf.h"
#include "tablestore_support.h"

namespace wos::test {
namespace {

ino_t inode_of(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 ? st.st_ino : 0;
}

// The writes the writer makes: held back while g_held, and those to the file g_full_inode
// written only up to offset g_full_at (a full disk).
std::mutex g_mutex;
std::condition_variable g_released;
bool g_held = false;
int g_writes_held = 0;  // writes waiting for the release
ino_t g_full_inode = 0;
std::uint64_t g_full_at = 0;
std::vector<std::uint64_t> g_offsets;  // of the writes to g_full_inode asked for

long test_write(int fd, const char* data, std::size_t n, std::uint64_t offset) {
  struct stat st {};
  const ino_t inode = ::fstat(fd, &st) == 0 ? st.st_ino : 0;
  {
    std::unique_lock<std::mutex> lock(g_mutex);
    ++g_writes_held;
    g_released.notify_all();
    g_released.wait(lock, [] { return !g_held; });
    --g_writes_held;
    if (inode != 0 && inode == g_full_inode) {
      g_offsets.push_back(offset);
      if (offset >= g_full_at) {
        errno = ENOSPC;
        return -1;
      }
      if (offset + n > g_full_at) n = static_cast<std::size_t>(g_full_at - offset);
    }
  }
  return ::pwrite(fd, data, n, static_cast<off_t>(offset));
}

class QueuedWritesTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    queued_writes::set_write_for_tests(&test_write);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_held = false;
    g_full_inode = 0;
    g_offsets.clear();
  }
  void TearDown() override {
    hold(false);
    TableTest::TearDown();
    queued_writes::set_write_for_tests(nullptr);
  }
  static void hold(bool held) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_held = held;
    g_released.notify_all();
  }
  static void fill_disk_under(const char* path, std::uint64_t at) {
    queued_writes::drain();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_full_inode = inode_of(path);
    g_full_at = at;
  }
  static constexpr std::uint64_t kHeader = 98;   // two fields
  static constexpr std::uint64_t kRecord = 911;  // the deletion flag, the text, the memo block
  static std::string text_of(int i) { return std::string(900, static_cast<char>('a' + i % 26)); }
  // Appends records 1..n to the table in the current area, each with its text and its memo.
  static void append(int n) {
    for (int i = 1; i <= n; ++i) {
      DBAPPEND();
      FIELD_SET("TEXT", text_of(i));
      FIELD_SET("NOTE", "note " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 700), 'x'));
    }
  }
  static void expect_records(int n) {
    ASSERT_EQ(RECCOUNT(), n);
    for (int i : {1, n / 2, n}) {
      DBGOTO(i);
      EXPECT_EQ(FIELD_TEXT("TEXT"), text_of(i)) << i;
      EXPECT_EQ(FIELD_TEXT("NOTE"),
                "note " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 700), 'x'))
          << i;
    }
  }
};

TEST_F(QueuedWritesTest, TheStageGoesOnWhileItsWritesWaitAndReadsBackWhatItWrote) {
  create_table("t", {{"text", "c", 900, 0}, {"note", "m", 10, 0}});
  // The writer is held: appending megabytes of records and texts does not wait for it...
  hold(true);
  append(3000);
  {
    std::unique_lock<std::mutex> lock(g_mutex);
    g_released.wait(lock, [] { return g_writes_held > 0; });
  }
  // ...and a read of the records handed over waits until they are written.
  hold(false);
  expect_records(3000);
  DBCLOSEAREA();
  // Whole on disk, through a descriptor of its own, the table opened again.
  ASSERT_TRUE(DBUSEAREA("t"));
  expect_records(3000);
  // Records changed in place and read back at once.
  DBGOTO(10);
  FIELD_SET("TEXT", std::string(900, 'Z'));
  DBGOTO(2900);
  DBGOTO(10);
  EXPECT_EQ(FIELD_TEXT("TEXT"), std::string(900, 'Z'));
}

TEST_F(QueuedWritesTest, AFailedWriteIsRaisedAtTheNextCheckWithTheTableWhole) {
  create_table("t", {{"text", "c", 900, 0}, {"note", "m", 10, 0}});
  DBCLOSEAREA();
  ASSERT_TRUE(DBUSEAREA("t"));
  // The disk fills under t.dbf after its first 1,000 records or so.
  const std::uint64_t full_at = kHeader + kRecord * 1000 + 500;
  fill_disk_under("t.dbf", full_at);
  // Held until every record is handed over, so that the failure is found after them.
  hold(true);
  append(2000);
  hold(false);
  queued_writes::drain();
  expect_write_error([] { DBSKIP(1); }, "t.dbf", ENOSPC);
  {
    // No write of the file was asked for after the one that failed.
    std::lock_guard<std::mutex> lock(g_mutex);
    ASSERT_FALSE(g_offsets.empty());
    EXPECT_LE(g_offsets.back(), full_at) << "later records were still written";
  }
  // On the way out (quietly, as the run's end closes its tables) the header counts the
  // whole records the file holds, and they read back.
  {
    dbf::QuietFailures quiet;
    DBCLOSEALL();
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_full_inode = 0;
  }
  ASSERT_TRUE(DBUSEAREA("t"));
  const int whole = static_cast<int>((full_at - kHeader) / kRecord);
  EXPECT_EQ(RECCOUNT(), whole);
  struct stat st {};
  ASSERT_EQ(::stat("t.dbf", &st), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size),
            kHeader + kRecord * static_cast<std::uint64_t>(whole) + 1u)
      << "cut after the last whole record, with the end-of-file byte";
  DBGOTO(whole);
  EXPECT_EQ(FIELD_TEXT("TEXT"), text_of(whole));
}

TEST_F(QueuedWritesTest, AReadMeetingAFailedWriteRaisesTheWriteError) {
  // Not a read error for the records the failed write left out: the write error itself.
  create_table("t", {{"text", "c", 900, 0}, {"note", "m", 10, 0}});
  DBCLOSEAREA();
  ASSERT_TRUE(DBUSEAREA("t"));
  fill_disk_under("t.dbf", kHeader + kRecord * 400);
  hold(true);
  append(1500);
  hold(false);
  queued_writes::drain();
  expect_write_error([] { DBGOTO(1); }, "t.dbf", ENOSPC);
}

TEST_F(QueuedWritesTest, FinishWaitsForTheLastWritesAndRaisesWhatTheyFound) {
  create_table("t", {{"text", "c", 900, 0}, {"note", "m", 10, 0}});
  DBCLOSEAREA();
  ASSERT_TRUE(DBUSEAREA("t"));
  fill_disk_under("t.dbt", 512);
  hold(true);
  append(2000);
  hold(false);
  expect_write_error([] { queued_writes::finish(); }, "t.dbt", ENOSPC);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_full_inode = 0;
  }
  // Without a failure, finish returns once the writes are made.
  {
    dbf::QuietFailures quiet;
    DBCLOSEALL();
  }
  create_table("u", {{"text", "c", 900, 0}, {"note", "m", 10, 0}});
  append(500);
  EXPECT_NO_THROW(queued_writes::finish());
  EXPECT_EQ(dialog_.shown.size(), 1u);
}

}  // namespace
}  // namespace wos::test
