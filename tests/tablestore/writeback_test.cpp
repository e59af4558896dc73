// Early write-back: a table is sent on its way to the disk as it closes, from the background
// thread and on a descriptor of its own (nothing is started while the table is written), a
// piece at a time with no more than two pieces on their way, and a failure found there is
// raised on the stage's thread at its next check or when the run finishes, with the message
// of a failed write of that file and the table left whole.
#include "tablestore/writeback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/tables.h"
#include "tablestore/dbf.h"
#include "tablestore_support.h"

namespace wos::test {
namespace {

struct Started {
  std::uint64_t offset;
  std::uint64_t length;
  ino_t inode;     // of the file the descriptor started on is open on (0 when none)
  unsigned flags;  // SYNC_FILE_RANGE_WRITE (a start) or SYNC_FILE_RANGE_WAIT_BEFORE (a wait)
};

constexpr std::uint64_t kPiece = 16u << 20;

ino_t inode_of(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 ? st.st_ino : 0;
}

// The starts the background thread made, and what the next ones answer.
std::mutex g_mutex;
std::vector<Started> g_started;
int g_answer = 0;                      // errno of the next starts, 0 for success
std::atomic<int> g_slow_ms{0};         // each start takes this long
std::atomic<bool> g_in_start{false};   // a start is running
std::atomic<bool> g_busy_disk{false};  // the machine has much under write-out

int recording_start(int fd, std::uint64_t offset, std::uint64_t length, unsigned flags) {
  g_in_start = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(g_slow_ms.load()));
  struct stat st {};
  const ino_t inode = ::fstat(fd, &st) == 0 ? st.st_ino : 0;
  int answer;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_started.push_back({offset, length, inode, flags});
    answer = g_answer;
  }
  g_in_start = false;
  if (answer == 0) return 0;
  errno = answer;
  return -1;
}

class WriteBackTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    writeback::set_start_for_tests(&recording_start);
    // Whatever else the machine writes, the disk has room: unless a test says otherwise.
    writeback::set_in_flight_for_tests([]() -> std::uint64_t { return g_busy_disk ? 1u << 30 : 0; });
    std::lock_guard<std::mutex> lock(g_mutex);
    g_started.clear();
    g_answer = 0;
    g_slow_ms = 0;
  }
  void TearDown() override {
    TableTest::TearDown();
    g_busy_disk = false;
    writeback::set_start_for_tests(nullptr);
    writeback::set_in_flight_for_tests(nullptr);
  }

  // Creates the table "t" (or `name`) open for appends; any start of the new file's
  // write-back (the create writes and closes its header) is made and forgotten.
  void create_text_table(const std::string& name = "t") {
    create_table(name, {{"text", "c", 999, 0}});
    writeback::drain();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_started.clear();
  }
  // Appends records of 1,000 bytes to the table "t" until it holds `bytes` of them.
  void append_bytes(std::uint64_t bytes) {
    for (std::uint64_t done = 0; done < bytes; done += kRecord) {
      DBAPPEND();
      FIELD_SET("TEXT", std::string(kRecord - 1, static_cast<char>('a' + done / kRecord % 26)));
    }
  }
  // The calls made: starts and waits.
  std::vector<Started> calls() {
    writeback::drain();
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_started;
  }
  // The starts made.
  std::vector<Started> started() {
    std::vector<Started> starts;
    for (const Started& s : calls())
      if (s.flags == SYNC_FILE_RANGE_WRITE) starts.push_back(s);
    return starts;
  }
  // Waits until the background thread is inside a start.
  static void wait_for_a_start() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!g_in_start && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_TRUE(g_in_start.load());
  }
  static constexpr std::uint64_t kRecord = 1000;  // the deletion flag and 999 bytes
};

TEST_F(WriteBackTest, TheWholeFileIsStartedWhenItClosesNeverWhileItIsWritten) {
  create_text_table();
  const std::uint64_t written = 40u << 20;
  append_bytes(written);
  // While the table is written nothing is started: a start would hold the file's block map
  // while the next write to it waits.
  EXPECT_TRUE(started().empty());
  const ino_t inode = inode_of("t.dbf");
  DBCLOSEAREA();
  // The whole file, header and all, in three pieces, in order.
  const std::vector<Started> made = calls();
  ASSERT_EQ(made.size(), 3u);
  for (std::size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(made[i].flags, static_cast<unsigned>(SYNC_FILE_RANGE_WRITE)) << i;
    EXPECT_EQ(made[i].offset, i * kPiece) << i;
    EXPECT_EQ(made[i].length, kPiece) << i;
    EXPECT_EQ(made[i].inode, inode) << "on the table's file, after its own descriptor was closed";
  }
  // The records read back as written; opening and closing again without a write starts nothing.
  ASSERT_TRUE(DBUSEAREA("t"));
  EXPECT_EQ(static_cast<std::uint64_t>(RECCOUNT()), (written + kRecord - 1) / kRecord);
  DBGOTO(RECCOUNT());
  EXPECT_EQ(FIELD_TEXT("TEXT"), std::string(999, static_cast<char>('a' + (RECCOUNT() - 1) % 26)));
  DBCLOSEAREA();
  EXPECT_EQ(calls().size(), 3u);
}

TEST_F(WriteBackTest, APieceIsStartedOnlyWhenLittleIsOnItsWayToTheDisk) {
  // While the machine has much under write-out (here: until told otherwise) no piece is
  // started; finish then gives the file up at once instead of waiting for the disk.
  g_busy_disk = true;
  create_text_table();
  append_bytes(20u << 20);
  DBCLOSEAREA();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    EXPECT_TRUE(g_started.empty());
  }
  // Once the disk has taken its queue, both pieces are started.
  g_busy_disk = false;
  EXPECT_EQ(started().size(), 2u);
  // A file waiting for room is given up by finish, which does not wait.
  g_busy_disk = true;
  create_text_table("u");
  append_bytes(1u << 20);
  DBCLOSEAREA();
  const auto before = std::chrono::steady_clock::now();
  writeback::finish();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  EXPECT_TRUE(started().empty());
}

TEST_F(WriteBackTest, ASmallFileStartsNothing) {
  // A scratch table of a few records is often removed soon after; a start would make the
  // file system give it blocks, and removing it would then wait for the disk to discard them.
  create_text_table();
  append_bytes(20 * kRecord);
  DBCLOSEAREA();
  EXPECT_TRUE(started().empty());
  // A table of more, written in several openings, starts when one of them wrote enough.
  ASSERT_TRUE(DBUSEAREA("t"));
  append_bytes(100 * kRecord);
  DBCLOSEAREA();
  EXPECT_EQ(started().size(), 1u);
}

TEST_F(WriteBackTest, FailureFoundInTheBackgroundIsRaisedAtTheNextCheckWithTheTableWhole) {
  create_text_table();
  append_bytes(1u << 20);
  const std::uint32_t count = RECCOUNT();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answer = EIO;
  }
  // t's start fails once it is closed; the stage's thread raises it at its next check, in
  // the next table operation.
  DBCLOSEAREA();
  ASSERT_EQ(started().size(), 1u);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answer = 0;
  }
  // The message of a failed write of t.dbf, with the OS code of the error found.
  expect_write_error(
      [] {
        ASSERT_TRUE(DBUSEAREA("t"));
        DBSKIP(1);
      },
      "t.dbf", EIO);
  EXPECT_NE(report_.find(dialog_.last_message()), std::string::npos) << report_;
  // The table is whole with the records it had.
  DBCLOSEALL();
  ASSERT_TRUE(DBUSEAREA("t"));
  EXPECT_EQ(RECCOUNT(), count);
  DBGOTO(count);
  EXPECT_EQ(FIELD_TEXT("TEXT"), std::string(999, static_cast<char>('a' + (count - 1) % 26)));
  // Nothing is kept for later: the next check raises nothing.
  EXPECT_NO_THROW(DBSKIP(1));
  EXPECT_EQ(dialog_.shown.size(), 1u);
}

TEST_F(WriteBackTest, FinishWaitsForTheLastStartsAndRaisesWhatTheyFound) {
  // The run's last table closes just before its end: finish waits for its start, slow as
  // it is, and raises the failure found there before the run could report success.
  create_text_table();
  append_bytes(1u << 20);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answer = ENOSPC;
  }
  g_slow_ms = 300;
  DBCLOSEAREA();
  wait_for_a_start();
  expect_write_error([] { writeback::finish(); }, "t.dbf", ENOSPC);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answer = 0;
  }
  // Without a failure, finish returns once the start being made is made; the files still
  // waiting their turn are left to the system, so that the run's end does not wait for
  // the disk to take its last files.
  create_text_table("u");
  append_bytes(1u << 20);
  const ino_t u = inode_of("u.dbf");
  DBCLOSEAREA();
  wait_for_a_start();
  create_table("v", {{"text", "c", 999, 0}});
  append_bytes(1u << 20);
  DBCLOSEAREA();
  EXPECT_NO_THROW(writeback::finish());
  EXPECT_FALSE(g_in_start.load());
  const std::vector<Started> made = started();
  ASSERT_EQ(made.size(), 1u) << "u's start; v's is given up";
  EXPECT_EQ(made[0].inode, u);
  EXPECT_EQ(dialog_.shown.size(), 1u);
}

TEST_F(WriteBackTest, ClosingDoesNotWaitForTheStartAndTheTableOpensAgainAtOnce) {
  // A slow start (the disk's queue full): the close returns at once, the table can be
  // opened (and locked) again while the start runs on its own descriptor of the file.
  g_slow_ms = 400;
  create_text_table();
  append_bytes(2u << 20);
  const ino_t inode = inode_of("t.dbf");
  const auto before = std::chrono::steady_clock::now();
  DBCLOSEAREA();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(300));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!g_in_start && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_TRUE(g_in_start.load());
  ASSERT_TRUE(DBUSEAREA("t")) << "the start's descriptor holds no lock";
  EXPECT_EQ(static_cast<std::uint64_t>(RECCOUNT()), (std::uint64_t{2} << 20) / kRecord + 1);
  DBCLOSEAREA();
  const std::vector<Started> ranges = started();
  ASSERT_EQ(ranges.size(), 1u) << "a table opened and closed without a write is not started";
  EXPECT_EQ(ranges[0].inode, inode);
}

}  // namespace
}  // namespace wos::test
