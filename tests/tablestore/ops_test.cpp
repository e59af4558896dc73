// Whole-table operations: creation from structure tables, structure copies, record
// copies, DBEVAL, DBLOCATE and pack (with memo files).
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "tablestore_support.h"

namespace wos::test {
namespace {

// Drives the table commands against files in the current directory and checks the outcome through
// the work area (cursor, flags, field texts), through raw file bytes, and through dialog_, which
// supplies the answers to error dialogs and keeps what was shown. A typical test fills "t" with
// make_t, places the cursor, runs one command, then looks at both the area and the file. The area
// is usually closed before a byte comparison, so that the file is complete. An error answered Quit
// surfaces as ProgramEnd, while Default lets the test carry on and check that nothing was damaged.
// FileSizeLimit adds a disk-full condition for the last test.
class Ops : public TableTest {
 protected:
  // "t": NR C8 and AUNR N4 with `n` records n1..n<n>.
  void make_t(int n, bool memo = false) {
    // Byte offsets in the tests below rest on this layout: without the memo field the header is 32
    // + 2 * 32 + 2 = 98 bytes and a record 1 + 8 + 4 = 13; with it they are 130 and 23.
    std::vector<Def> defs = {{"nr", "c", 8, 0}, {"aunr", "n", 4, 0}};
    if (memo) defs.push_back({"ab", "m", 0, 0});
    create_table("t", defs);
    for (int i = 1; i <= n; ++i) {
      DBAPPEND();
      FIELD_SET("NR", "n" + std::to_string(i));
      FIELD_SET("AUNR", Number::integer(i));
      // The letter tells the records apart: 10 times 'b' for record 1, 600 times 'c' for record 2,
      // 10 times 'd' for record 3. Only the 600-byte text needs more than one 512-byte memo block.
      if (memo)
        FIELD_SET("AB", std::string(static_cast<std::size_t>(i == 2 ? 600 : 10), static_cast<char>('a' + i)));
    }
  }
  // Walks the whole table, so the cursor is at end of file afterwards and a caller that needs its
  // position must move back.
  std::vector<std::string> nr_column() {
    std::vector<std::string> out;
    for (DBGOTOP(); !DBEOF(); DBSKIP(1)) out.push_back(TRIM_(FIELD_TEXT("NR")));
    return out;
  }
  static std::string TRIM_(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

TEST_F(Ops, CreateFromStructureRows) {
  create_table("core", {{"nr", "c", 8, 0}, {"aunr", "n", 4, 0}, {"ab", "m", 0, 0}, {" v1 ", "N", 10, 6}});
  EXPECT_EQ(FCOUNT(), 4);
  EXPECT_EQ(FIELDNAME(1), "NR");
  EXPECT_EQ(FIELDNAME(4), "V1");
  EXPECT_TRUE(DBEOF());
  EXPECT_EQ(LASTREC(), 0u);
  DBCLOSEAREA();
  std::string bytes = read_table_masked("core.dbf");
  // The structure row gave the memo field length 0, yet its descriptor and its share of the record
  // are 10 bytes, the width of a block number. Header length is 32 + 4 * 32 + 2 = 162, the last
  // two bytes being "\r" and a zero, and a record takes 33 bytes.
  EXPECT_EQ(bytes, header(0x83, 0, 32 + 4 * 32 + 2, 1 + 8 + 4 + 10 + 10) + descriptor("NR", 'C', 8, 0) +
                       descriptor("AUNR", 'N', 4, 0) + descriptor("AB", 'M', 10, 0) +
                       descriptor("V1", 'N', 10, 6) + "\r" + std::string(1, '\0') + "\x1a");
  // A new memo file is its header block alone.
  EXPECT_EQ(read_file("core.dbt").size(), 512u);
  // The structure table is left as it was.
  ASSERT_TRUE(DBUSEAREA("struct"));
  EXPECT_EQ(LASTREC(), 4u);
}

TEST_F(Ops, BadStructureRowsAreArgumentErrors) {
  const std::vector<Def> bad[] = {
      {{"a", "x", 5, 0}},
      {{"a", "n", 300, 0}},
      {{"", "c", 5, 0}},
  };
  for (const auto& defs : bad) {
    // Cleared on each pass so that the count of one dialog below belongs to this definition only.
    dialog_.shown.clear();
    dialog_.fallback = "Quit";
    // Removed beforehand, so that the existence check after the failure speaks for this pass and
    // not for a leftover file.
    std::filesystem::remove("bad.dbf");
    make_structure(defs);
    EXPECT_THROW(DBCREATE("bad", "struct"), ProgramEnd);
    ASSERT_EQ(dialog_.shown.size(), 1u);
    // rfind with position 0 matches only at the start, so text after the file name is allowed.
    EXPECT_EQ(dialog_.last_message().rfind("Error DBCMD/1014  Argument error: bad.dbf", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists("bad.dbf"));
    EXPECT_FALSE(USED());
  }
}

TEST_F(Ops, OverlongRecordFailsWithoutAFailure) {
  // 156 * 256 + 64 = 40,000 bytes each: C rows carry the high part in FIELD_DEC.
  make_structure({{"a", "c", 64, 156}, {"b", "c", 64, 156}});
  // Two fields of 40,000 bytes make a record of 80,001 with the deletion flag. The refusal comes
  // back as plain false, with no dialog to answer.
  EXPECT_FALSE(DBCREATE("big", "struct"));
  EXPECT_TRUE(dialog_.shown.empty());
  EXPECT_FALSE(std::filesystem::exists("big.dbf"));
  EXPECT_FALSE(USED());
}

TEST_F(Ops, MissingStructureTableIsAnOpenError) {
  dialog_.fallback = "Default";
  // It is the structure table that is missing, so the message names temp.dbf and not the table to
  // be created.
  EXPECT_FALSE(DBCREATE("core", "temp"));
  EXPECT_EQ(dialog_.last().lines,
            (std::vector<std::string>{"Error DBFNTX/1001  Open error: temp.dbf", "(DOS Error 2)"}));
  EXPECT_FALSE(USED());
  EXPECT_FALSE(std::filesystem::exists("core.dbf"));
}

TEST_F(Ops, CreateFailuresOfferRetryAndDefault) {
  EXPECT_FALSE(DBCREATE("nodir/x", ""));
  EXPECT_EQ(dialog_.last().lines,
            (std::vector<std::string>{"Error DBFNTX/1004  Create error: nodir/x.dbf", "(DOS Error 2)"}));
  EXPECT_EQ(dialog_.last().choices, (std::vector<std::string>{"Quit", "Retry", "Default"}));
  // A table open in another area cannot be replaced under it.
  make_t(2);
  DBSELECTAREA(2);
  dialog_.script = {"Retry", "Default"};
  EXPECT_FALSE(DBCREATE("t", ""));
  // One dialog came from "nodir/x" and two from "t": the first attempt, then the one after Retry,
  // which fails again because area 1 still holds the file.
  EXPECT_EQ(dialog_.shown.size(), 3u);
  EXPECT_EQ(dialog_.last().lines,
            (std::vector<std::string>{"Error DBFNTX/1004  Create error: t.dbf", "(DOS Error 32)"}));
  DBSELECTAREA(1);
  EXPECT_EQ(LASTREC(), 2u);
  DBGOTO(2);
  EXPECT_EQ(FIELD_TEXT("NR"), "n2      ");
}

TEST_F(Ops, CopyStructureLeavesTheSourceAsItWas) {
  make_t(3);
  DBGOTO(2);
  // Left uncommitted on purpose: copying the structure must neither lose this change nor move the
  // cursor.
  FIELD_SET("NR", "pending");
  ASSERT_TRUE(DBCOPYSTRUCT("de"));
  EXPECT_EQ(RECNO(), 2u);
  EXPECT_EQ(FIELD_TEXT("NR"), "pending ");
  // The first 98 bytes are the whole header of a two-field table, so the copy is that header plus
  // the end marker and no records. t.dbf is still open here, so the comparison depends on what its
  // header holds on disk at this moment, record count included.
  EXPECT_EQ(read_table_masked("de.dbf"), read_table_masked("t.dbf").substr(0, 98) + "\x1a");
  DBSELECTAREA(2);
  ASSERT_TRUE(DBUSEAREA("de"));
  EXPECT_EQ(LASTREC(), 0u);
}

TEST_F(Ops, CopyStructureAsStructureTable) {
  create_table("au", {{"nr", "c", 8, 0}, {"au", "c", 80, 0}, {"aunr", "n", 4, 0}});
  DBAPPEND();
  ASSERT_TRUE(DBCOPYXSTRUCT("temp"));
  EXPECT_EQ(SELECT(), 1);
  EXPECT_EQ(FIELDNAME(2), "AU");
  EXPECT_EQ(RECNO(), 1u);
  ASSERT_TRUE(DBUSEAREA("temp"));  // closes "au" here
  std::vector<std::string> rows;
  for (DBGOTOP(); !DBEOF(); DBSKIP(1))
    rows.push_back(FIELD_TEXT("FIELD_NAME") + FIELD_TEXT("FIELD_TYPE") + FIELD_TEXT("FIELD_LEN") +
                   FIELD_TEXT("FIELD_DEC"));
  // Each row is a 10-character name, a 1-character type and two numbers right-aligned in 3
  // characters, hence "C 80  0".
  EXPECT_EQ(rows, (std::vector<std::string>{"NR        C  8  0", "AU        C 80  0", "AUNR      N  4  0"}));
  // Header for three fields 98 + 32 = 130, one record 1 + 8 + 80 + 4 = 93, one end marker.
  EXPECT_EQ(read_file("au.dbf").size(), 98u + 32 + 93 + 1);  // the appended record was written
}

TEST_F(Ops, CopyKeepsDeletedFlagsAndLeavesTheSourceAtEnd) {
  make_t(3);
  DBGOTO(2);
  DBDELETE();
  ASSERT_TRUE(DBCOPY("cs1"));
  EXPECT_EQ(SELECT(), 1);
  EXPECT_TRUE(DBEOF());
  // End of file is the position one past the last record: 3 + 1.
  EXPECT_EQ(RECNO(), 4u);
  DBCLOSEAREA();
  // Equal bytes mean that record 2 was copied with its deletion flag and not skipped. The source
  // is closed first so that its file is complete.
  EXPECT_EQ(read_table_masked("cs1.dbf"), read_table_masked("t.dbf"));
  ASSERT_TRUE(DBUSEAREA("cs1"));
  DBGOTO(2);
  EXPECT_TRUE(DELETED());
}

TEST_F(Ops, CopyWritesMemoTextsIntoTheNewMemoFile) {
  make_t(3, true);
  DBGOTO(3);
  // Empties the memo of record 3, which must then take no block in the copy.
  FIELD_SET("AB", "");
  ASSERT_TRUE(DBCOPY("copy"));
  DBCLOSEAREA();
  ASSERT_TRUE(DBUSEAREA("copy"));
  EXPECT_EQ(FIELD_TEXT("AB"), std::string(10, 'b'));
  DBSKIP(1);
  EXPECT_EQ(FIELD_TEXT("AB"), std::string(600, 'c'));
  DBSKIP(1);
  EXPECT_EQ(FIELD_TEXT("AB"), "");
  // Fresh memo file: blocks 1 and 2, nothing else.
  EXPECT_EQ(read_file("copy.dbt").size(), 1024u + 602u);
}

TEST_F(Ops, EvalVisitsEveryRecordWithItsCondition) {
  make_t(5);
  int calls = 0;
  // The block changes the very field the condition tests. Records 1, 3 and 5 match and become 10,
  // 30 and 50; the values 2 and 4 stay, which shows that the condition kept the block away from
  // them.
  DBEVAL(
      [&] {
        FIELD_SET("AUNR", Number::integer(FIELD_NUM("AUNR").i * 10));
        ++calls;
      },
      [] { return FIELD_NUM("AUNR").i % 2 == 1; });
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(DBEOF());
  std::vector<std::int64_t> values;
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) values.push_back(FIELD_NUM("AUNR").i);
  EXPECT_EQ(values, (std::vector<std::int64_t>{10, 2, 30, 4, 50}));
}

TEST_F(Ops, LocateFindsTheFirstMatchOrEndsAtEof) {
  make_t(5);
  EXPECT_TRUE(DBLOCATE([] { return FIELD_NUM("AUNR").i >= 3; }));
  EXPECT_TRUE(FOUND());
  EXPECT_EQ(RECNO(), 3u);
  // FOUND describes the last search only, so any move resets it, even one to a record that would
  // match.
  DBSKIP(1);
  EXPECT_FALSE(FOUND());
  EXPECT_FALSE(DBLOCATE([] { return false; }));
  EXPECT_FALSE(FOUND());
  EXPECT_TRUE(DBEOF());
}

TEST_F(Ops, PackRemovesDeletedRecordsInPlace) {
  make_t(5);
  DBGOTO(2);
  DBDELETE();
  DBGOTO(4);
  DBDELETE();
  DBPACK();
  EXPECT_EQ(LASTREC(), 3u);
  // Packing renumbers the records, so the old position means nothing and the cursor goes to the
  // first one.
  EXPECT_EQ(RECNO(), 1u);
  EXPECT_EQ(nr_column(), (std::vector<std::string>{"n1", "n3", "n5"}));
  DBCLOSEAREA();
  std::string bytes = read_table_masked("t.dbf");
  EXPECT_EQ(bytes.size(), 98u + 3 * 13 + 1);
  // Byte 4 is the low byte of the record count in the header.
  EXPECT_EQ(bytes[4], 3);
  // A record is the deletion flag (a space), NR padded to 8 and AUNR right-aligned in 4, so "n1"
  // and "1" stand nine spaces apart. The marker follows the last record directly, with no remains
  // of the two removed ones.
  EXPECT_EQ(bytes.substr(98), " n1         1 n3         3 n5         5\x1a");
}

TEST_F(Ops, PackThatRemovesNothingLeavesTheFileAlone) {
  make_t(3);
  DBCLOSEAREA();
  std::string bytes = read_file("t.dbf");
  bytes[1] = 90;  // an old date must survive
  write_file("t.dbf", bytes);
  ASSERT_TRUE(DBUSEAREA("t"));
  DBPACK();
  DBCLOSEAREA();
  // Compared unmasked, so even a rewritten header with a fresh date would fail here.
  EXPECT_EQ(read_file("t.dbf"), bytes);
}

TEST_F(Ops, EmptyingATableLeavesHeaderAndMarkerAndABareMemoFile) {
  make_t(3, true);
  DBEVAL([] { DBDELETE(); });
  DBPACK();
  EXPECT_EQ(LASTREC(), 0u);
  EXPECT_TRUE(DBEOF());
  DBCLOSEAREA();
  const std::size_t header_len = 32 + 3 * 32 + 2;
  EXPECT_EQ(read_file("t.dbf").size(), header_len + 1);
  std::string memo = read_file("t.dbt");
  ASSERT_EQ(memo.size(), 512u);
  // The first four bytes give the next free block. With no texts left that is block 1, right after
  // the header.
  EXPECT_EQ(memo.substr(0, 4), u32(1));
  EXPECT_EQ(memo.substr(8, 8), std::string("Quendal") + std::string(1, '\0'));
}

TEST_F(Ops, PackRebuildsTheMemoFileWithOneMarkerPerText) {
  make_t(3, true);
  DBGOTO(1);
  FIELD_SET("AB", "replaced");  // leaves a dead copy behind
  DBGOTO(1);
  DBDELETE();
  DBPACK();
  EXPECT_EQ(LASTREC(), 2u);
  // The cursor is on new record 1, which was record 2 before the pack, so its text must have moved
  // with it.
  EXPECT_EQ(FIELD_TEXT("AB"), std::string(600, 'c'));
  DBSKIP(1);
  EXPECT_EQ(FIELD_TEXT("AB"), std::string(10, 'd'));
  DBCLOSEAREA();
  std::string memo = read_file("t.dbt");
  // 600 bytes + 0x1A at block 1, then block 3 ((512 + 601 + 511) / 512), 10 + 0x1A.
  ASSERT_EQ(memo.size(), 3u * 512 + 11);
  // The last text sits in block 3, so the next free one is 4.
  EXPECT_EQ(memo.substr(0, 4), u32(4));
  EXPECT_EQ(memo.substr(512, 601), std::string(600, 'c') + "\x1a");
  EXPECT_EQ(memo.substr(1536), std::string(10, 'd') + "\x1a");
  std::string table = read_file("t.dbf");
  // In a 23-byte record the block number follows the flag (1) and NR and AUNR (12), right-aligned
  // in 10 characters. The second record is checked at 130 + 23.
  EXPECT_EQ(table.substr(130 + 1 + 12, 10), "         1");
  EXPECT_EQ(table.substr(130 + 23 + 1 + 12, 10), "         3");
  std::filesystem::path dir = std::filesystem::current_path();
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find("wosmemo"), std::string::npos);
}

// Searches the current directory and everything below it, so it also finds leftovers in "sub".
int names_of_temporaries() {
  int n = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator("."))
    if (e.path().filename().string().find(".wos-") != std::string::npos) ++n;
  return n;
}

// The fresh memo file of a pack is a temporary file; when it cannot be made, the failure
// names the memo file being rebuilt (not a name pattern), and Default leaves the table as
// it was.
TEST_F(Ops, AMemoFileThatCannotBeRebuiltIsNamedInTheFailure) {
  namespace fs = std::filesystem;
  make_t(3, true);
  DBCLOSEAREA();
  fs::create_directory("sub");
  fs::rename("t.dbf", "sub/t.dbf");
  fs::rename("t.dbt", "sub/t.dbt");
  ASSERT_TRUE(DBUSEAREA("sub/t"));
  DBGOTO(2);
  DBDELETE();
  DBGOTO(1);
  // The table's folder is gone from under it (moved away): no temporary file can be made
  // beside the memo file.
  fs::rename("sub", "moved");
  DBPACK();
  // Moved back before the area is closed and reopened, since both use the path sub/t.
  fs::rename("moved", "sub");
  ASSERT_FALSE(dialog_.shown.empty());
  EXPECT_EQ(dialog_.last().lines,
            (std::vector<std::string>{"Error DBFNTX/1005  Create error: sub/t.dbt", "(DOS Error 2)"}));
  // Checked twice: here for the area that is still open, and below after reopening, for what the
  // files hold.
  EXPECT_EQ(LASTREC(), 3u);
  DBCLOSEAREA();
  ASSERT_TRUE(DBUSEAREA("sub/t"));
  EXPECT_EQ(LASTREC(), 3u);
  DBGOTO(2);
  EXPECT_TRUE(DELETED());
  EXPECT_EQ(FIELD_TEXT("AB"), std::string(600, 'c'));
  EXPECT_EQ(names_of_temporaries(), 0);
}

TEST_F(Ops, LargeTableScansAndPacksAcrossManyWindows) {
  create_table("big", {{"data", "c", 210, 0}, {"fieldn", "c", 3, 0}});
  const int n = 5000;
  for (int i = 1; i <= n; ++i) {
    DBAPPEND();
    FIELD_SET("DATA", std::to_string(i));
    // Deletes 1,666 of the 5,000 records, which leaves 3,334 after the pack.
    if (i % 3 == 0) DBDELETE();
  }
  DBCLOSEAREA();
  EXPECT_EQ(std::filesystem::file_size("big.dbf"), 32u + 64 + 2 + 214u * n + 1);
  ASSERT_TRUE(DBUSEAREA("big"));
  // Backwards through the windows.
  int expect = n;
  // The loop ends on BOF and not on a record number, since stepping back from the first record
  // sets the flag. expect reaches 0 only if no record was skipped or seen twice.
  for (DBGOBOTTOM(); !BOF(); DBSKIP(-1)) {
    ASSERT_EQ(std::stoi(FIELD_TEXT("DATA")), expect);
    --expect;
  }
  EXPECT_EQ(expect, 0);
  // Change every 7th record while scanning forward.
  for (DBGOTOP(); !DBEOF(); DBSKIP(1))
    if (RECNO() % 7 == 0) FIELD_SET("FIELDN", "x");
  DBPACK();
  EXPECT_EQ(LASTREC(), static_cast<std::uint32_t>(n - n / 3));
  int k = 0;
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
    ++k;
    int original = std::stoi(FIELD_TEXT("DATA"));
    ASSERT_NE(original % 3, 0);
    // DATA still holds the number from before the pack, when it equalled RECNO, so it tells which
    // records were marked: 14 has "x", while 21 was marked and then removed as a multiple of 3.
    ASSERT_EQ(FIELD_TEXT("FIELDN"), original % 7 == 0 ? "x  " : "   ");
  }
  EXPECT_EQ(k, n - n / 3);
}

// Files of this process cannot grow beyond `bytes` while it lives: writes past it fail
// (EFBIG) as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    // Must come before the limit is lowered: by default SIGXFSZ ends the process, and only when it
    // is ignored does the write return an error.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before_;
    // Only the soft limit changes. The hard limit stays, so the destructor may raise the soft one
    // again without privileges.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undone in reverse order, so that the signal is never back to its old handling while the low
  // limit still applies.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, old_handler_);
  }
  // A copy would restore the limit and handler a second time, and too early.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_{};
  void (*old_handler_)(int) = nullptr;
};

// A copy that the disk cannot hold stops at the Write error (answered Quit) with the
// records that reached the file, and its header counts exactly those: a reader finds
// every record the header promises.
TEST_F(Ops, ACopyCutShortByAFullDiskCountsTheRecordsItHolds) {
  create_table("big", {{"data", "c", 210, 0}, {"fieldn", "c", 3, 0}});
  for (int i = 1; i <= 5000; ++i) {
    DBAPPEND();
    FIELD_SET("DATA", std::to_string(i));
  }
  // The limit applies to every file of the process, and big.dbf is itself over a million bytes.
  // Closing it here gets its writes done before the limit exists.
  DBCLOSEAREA();
  ASSERT_TRUE(DBUSEAREA("big"));
  dialog_.script = {"Quit"};
  {
    // The inner scope lifts the limit before the tables are closed and the files read.
    const FileSizeLimit limit(400000);
    EXPECT_THROW(DBCOPY("copy"), ProgramEnd);
  }
  EXPECT_EQ(dialog_.last_message(), "Error DBFNTX/1011  Write error: copy.dbf");
  DBCLOSEALL();
  const std::string copy = read_file("copy.dbf");
  ASSERT_GE(copy.size(), 98u);
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(copy[k]); };
  // The count is four bytes, low byte first. The top byte is widened before its shift, as shifting
  // it by 24 as an int could reach the sign bit.
  const std::size_t count = byte(4) | byte(5) << 8 | byte(6) << 16 | static_cast<std::size_t>(byte(7)) << 24;
  EXPECT_GT(count, 0u);
  // At most 1,868 records fit: 98 + 214 * 1868 + 1 = 399,851, while one more would pass 400,000.
  EXPECT_LE(98 + 214 * count + 1, 400000u);
  const std::size_t body = 98 + 214 * count;
  // The end marker may be missing, but no part of a further record may follow the counted ones.
  EXPECT_TRUE(copy.size() == body || (copy.size() == body + 1 && copy.back() == '\x1A')) << copy.size();
  // The records counted are those of the source, in order.
  const std::string source = read_file("big.dbf");
  EXPECT_EQ(copy.substr(98, body - 98), source.substr(98, body - 98));
}

}  // namespace
}  // namespace wos::test
