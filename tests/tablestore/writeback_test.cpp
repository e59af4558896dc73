// Early write-back: what a table writes is sent on its way to the disk every 8 MiB from the
// background thread, and a failure found there is raised on the stage's thread at its next
// check, with the message of a failed write of that file and the table left whole.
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
};

// The starts the background thread made, and what the next ones answer.
std::mutex g_mutex;
std::vector<Started> g_started;
int g_answer = 0;                     // errno of the next starts, 0 for success
std::atomic<int> g_slow_ms{0};        // each start takes this long
std::atomic<bool> g_in_start{false};  // a start is running

int recording_start(int, std::uint64_t offset, std::uint64_t length) {
  g_in_start = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(g_slow_ms.load()));
  int answer;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_started.push_back({offset, length});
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
    std::lock_guard<std::mutex> lock(g_mutex);
    g_started.clear();
    g_answer = 0;
    g_slow_ms = 0;
  }
  void TearDown() override {
    TableTest::TearDown();
    writeback::set_start_for_tests(nullptr);
  }

  // Appends records of 1,000 bytes to the table "t" until it holds `bytes` of them.
  void append_bytes(std::uint64_t bytes) {
    for (std::uint64_t done = 0; done < bytes; done += kRecord) {
      DBAPPEND();
      FIELD_SET("TEXT", std::string(kRecord - 1, static_cast<char>('a' + done / kRecord % 26)));
    }
  }
  std::vector<Started> started() {
    writeback::drain();
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_started;
  }
  static constexpr std::uint64_t kRecord = 1000;  // the deletion flag and 999 bytes
};

TEST_F(WriteBackTest, StartsFollowTheRecordsWrittenEvery8MiB) {
  create_table("t", {{"text", "c", 999, 0}});
  const std::uint64_t written = 40u << 20;
  append_bytes(written);
  const std::vector<Started> ranges = started();
  // A start per 8 MiB written, each right after the one before: by now every byte but the
  // last 8 MiB is on its way, the header aside (it is written at the close).
  ASSERT_GE(ranges.size(), written / WriteBack::kStep - 1);
  std::uint64_t end = ranges.front().offset;
  EXPECT_EQ(end, 0u) << "the first start begins with the first record's page";
  for (const Started& r : ranges) {
    EXPECT_EQ(r.offset, end);
    EXPECT_GE(r.length, WriteBack::kStep - 4096);
    EXPECT_EQ(r.length % 4096, 0u) << "whole pages, none the next write goes on with";
    end = r.offset + r.length;
  }
  EXPECT_GE(end + WriteBack::kStep, written);
  EXPECT_LE(end, written + 4096);
  // The records read back as written.
  DBCLOSEAREA();
  ASSERT_TRUE(DBUSEAREA("t"));
  EXPECT_EQ(static_cast<std::uint64_t>(RECCOUNT()), (written + kRecord - 1) / kRecord);
  DBGOTO(RECCOUNT());
  EXPECT_EQ(FIELD_TEXT("TEXT"), std::string(999, static_cast<char>('a' + (RECCOUNT() - 1) % 26)));
}

TEST_F(WriteBackTest, FailureFoundInTheBackgroundIsRaisedAtTheNextCheckWithTheTableWhole) {
  create_table("t", {{"text", "c", 999, 0}});
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answer = EIO;
  }
  // The start after the first 8 MiB fails; the stage's thread raises it at its next check,
  // an append after the failure was found (or the one after the appends).
  bool ended = false;
  std::uint32_t count = 0;
  try {
    append_bytes(12u << 20);
    ASSERT_EQ(started().size(), 1u);
    count = RECCOUNT();
    DBAPPEND();
  } catch (const ProgramEnd& end) {
    ended = true;
    EXPECT_EQ(end.status, 1);
    if (count == 0) count = RECCOUNT();
  }
  ASSERT_TRUE(ended) << "the write error offers only Quit";
  ASSERT_EQ(dialog_.shown.size(), 1u);
  // The message of a failed write of t.dbf, with the OS code of the error found.
  Failure expected = dbf::make_failure(dbf::kWriteFailure, "t.dbf", {}, dbf::os_code_of(EIO));
  EXPECT_EQ(dialog_.last_message(), expected.message());
  EXPECT_EQ(dialog_.last().choices, std::vector<std::string>{"Quit"});
  EXPECT_NE(report_.find(expected.message()), std::string::npos) << report_;
  // Raised before an append: the table closes whole with the records it had.
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answer = 0;
  }
  DBCLOSEALL();
  ASSERT_TRUE(DBUSEAREA("t"));
  EXPECT_EQ(RECCOUNT(), count);
  DBGOTO(count);
  EXPECT_EQ(FIELD_TEXT("TEXT"), std::string(999, static_cast<char>('a' + (count - 1) % 26)));
  // Nothing is kept for later: the next check raises nothing.
  EXPECT_NO_THROW(DBSKIP(1));
  EXPECT_EQ(dialog_.shown.size(), 1u);
}

TEST_F(WriteBackTest, ClosingWaitsForAStartRunningOnTheFile) {
  // A start still running when the table closes: the close waits for it, so its
  // descriptor is never started on after the file was closed (and its number reused).
  g_slow_ms = 300;
  create_table("t", {{"text", "c", 999, 0}});
  append_bytes(9u << 20);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!g_in_start && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_TRUE(g_in_start.load());
  DBCLOSEAREA();
  EXPECT_FALSE(g_in_start.load());
  EXPECT_EQ(started().size(), 1u);
}

}  // namespace
}  // namespace wos::test
