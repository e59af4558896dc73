// Work areas, the record cursor, appending, deleting and field access by name.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tablestore_support.h"

namespace wos::test {
namespace {

class Cursor : public TableTest {
 protected:
  // A table "au" of `n` records whose NR holds "n1", "n2", ...
  void make_au(int n) {
    // The table is still open after this, and its structure table temp.dbf stays in the scratch
    // folder.
    create_table("au", {{"nr", "c", 8, 0}, {"aunr", "n", 4, 0}});
    for (int i = 1; i <= n; ++i) {
      DBAPPEND();
      FIELD_SET("NR", "n" + std::to_string(i));
      FIELD_SET("AUNR", Number::integer(i));
    }
    // Closing and reopening puts the records on disk and starts the test as a fresh open does: on
    // record 1, or at end of file when n is 0.
    DBCLOSEAREA();
    // A fatal assertion in a helper leaves only the helper, so the calling test would still go on.
    ASSERT_TRUE(DBUSEAREA("au"));
  }
};

// An area without a table answers questions quietly, with record 0 where an open but empty table
// gives 1. Moves and changes raise a failure that offers only Quit, and that choice surfaces as
// ProgramEnd.
TEST_F(Cursor, EmptyAreaAnswersAndRefusesMoves) {
  EXPECT_FALSE(USED());
  EXPECT_TRUE(DBEOF());
  EXPECT_EQ(RECNO(), 0u);
  EXPECT_EQ(LASTREC(), 0u);
  EXPECT_EQ(FCOUNT(), 0);
  EXPECT_EQ(FIELDNAME(1), "");
  dialog_.fallback = "Quit";
  EXPECT_THROW(DBSKIP(1), ProgramEnd);
  EXPECT_EQ(dialog_.last_message(), "Error DBCMD/2001  Workarea not in use: DBSKIP");
  EXPECT_EQ(dialog_.last().choices, std::vector<std::string>{"Quit"});
  EXPECT_NE(report_.find("Workarea not in use: DBSKIP"), std::string::npos);
  // The lambdas give calls with different arguments and results one common signature; each name
  // must match the operation as the message spells it.
  const std::pair<const char*, void (*)()> operations[] = {
      {"DBGOTOP", [] { DBGOTOP(); }},   {"DBGOBOTTOM", [] { DBGOBOTTOM(); }}, {"DBGOTO", [] { DBGOTO(1); }},
      {"DBAPPEND", [] { DBAPPEND(); }}, {"DBDELETE", [] { DBDELETE(); }},     {"DBPACK", [] { DBPACK(); }},
  };
  for (const auto& [name, op] : operations) {
    EXPECT_THROW(op(), ProgramEnd);
    EXPECT_EQ(dialog_.last_message(), std::string("Error DBCMD/2001  Workarea not in use: ") + name);
  }
}

// One row of the move table: a table of `records` records is opened, `prepare` places the cursor,
// `move` is the step under test, and the rest is the state expected after it.
struct Move {
  const char* what;
  int records;
  void (*prepare)();
  void (*move)();
  std::uint32_t recno;
  bool bof, eof;
};

// With 5 records the end-of-file position is 6. DBGOTO to 0 or past the end lands there with both
// flags set, while skipping there sets only the end flag. A skip back from 3 by 7 stops at record
// 1 with BOF set, and DBSKIP(0) leaves the flags of the previous move alone.
TEST_F(Cursor, FlagsAfterEachMove) {
  const Move moves[] = {
      {"open", 5, [] {}, [] {}, 1, false, false},
      {"top", 5, [] { DBGOTO(3); }, [] { DBGOTOP(); }, 1, false, false},
      {"bottom", 5, [] {}, [] { DBGOBOTTOM(); }, 5, false, false},
      {"open empty", 0, [] {}, [] {}, 1, true, true},
      {"top empty", 0, [] {}, [] { DBGOTOP(); }, 1, true, true},
      {"bottom empty", 0, [] {}, [] { DBGOBOTTOM(); }, 1, true, true},
      {"goto lastrec empty", 0, [] {}, [] { DBGOTO(LASTREC()); }, 1, true, true},
      {"goto in range", 5, [] {}, [] { DBGOTO(4); }, 4, false, false},
      {"goto 0", 5, [] {}, [] { DBGOTO(0); }, 6, true, true},
      {"goto past", 5, [] {}, [] { DBGOTO(9); }, 6, true, true},
      {"skip from last", 5, [] { DBGOBOTTOM(); }, [] { DBSKIP(1); }, 6, false, true},
      {"skip at eof", 5, [] { DBGOTO(6); }, [] { DBSKIP(1); }, 6, false, true},
      {"skip back from first", 5, [] {}, [] { DBSKIP(-1); }, 1, true, false},
      {"skip back from eof", 5, [] { DBGOTO(0); }, [] { DBSKIP(-1); }, 5, false, false},
      {"skip back far", 5, [] { DBGOTO(3); }, [] { DBSKIP(-7); }, 1, true, false},
      {"skip forward 2", 5, [] { DBGOTO(2); }, [] { DBSKIP(2); }, 4, false, false},
      {"skip 0 keeps flags", 5, [] { DBSKIP(-1); }, [] { DBSKIP(0); }, 1, true, false},
      {"append", 3, [] {}, [] { DBAPPEND(); }, 4, false, false},
      {"skip back on empty", 0, [] {}, [] { DBSKIP(-1); }, 1, true, true},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.what);
    make_au(m.records);
    m.prepare();
    m.move();
    EXPECT_EQ(RECNO(), m.recno);
    EXPECT_EQ(BOF(), m.bof);
    EXPECT_EQ(DBEOF(), m.eof);
    DBCLOSEAREA();
  }
}

TEST_F(Cursor, EndOfFileIsABlankRecordThatIgnoresChanges) {
  make_au(5);
  DBGOBOTTOM();
  EXPECT_EQ(FIELD_TEXT("NR"), "n5      ");
  DBSKIP(1);
  EXPECT_EQ(RECNO(), 6u);
  EXPECT_EQ(FIELD_TEXT("NR"), std::string(8, ' '));
  EXPECT_EQ(FIELD_NUM("AUNR").i, 0);
  FIELD_SET("NR", "ghost");
  FIELD_SET("AUNR", Number::integer(123456));  // not even a width error
  DBDELETE();
  EXPECT_TRUE(dialog_.shown.empty());
  EXPECT_FALSE(DELETED());
  EXPECT_EQ(FIELD_TEXT("NR"), std::string(8, ' '));
  // Taken after the ignored changes but before the close, so the comparison shows that closing
  // writes none of them either.
  std::string before = read_file("au.dbf");
  DBCLOSEAREA();
  EXPECT_EQ(read_file("au.dbf"), before);
}

TEST_F(Cursor, AppendedRecordReachesTheFileWhenTheCursorMoves) {
  make_au(3);
  const auto size = std::filesystem::file_size("au.dbf");
  EXPECT_TRUE(DBAPPEND());
  EXPECT_EQ(LASTREC(), 4u);
  EXPECT_EQ(RECNO(), 4u);
  EXPECT_EQ(FIELD_TEXT("NR"), std::string(8, ' '));
  FIELD_SET("NR", "n4");
  // The new record is still held in memory here: neither the append nor the field change has made
  // the file longer.
  EXPECT_EQ(std::filesystem::file_size("au.dbf"), size);
  DBGOTOP();
  EXPECT_EQ(FIELD_TEXT("NR"), "n1      ");
  DBGOTO(4);
  EXPECT_EQ(FIELD_TEXT("NR"), "n4      ");
  DBCLOSEAREA();
  std::string bytes = read_file("au.dbf");
  // A header of 32 bytes, 32 for each of two fields and 2 to end it makes 98; a record is a
  // deletion flag plus 8 and 4 bytes, 13 in all; one end byte follows. Four records give 151.
  EXPECT_EQ(bytes.size(), 98u + 4 * 13 + 1);
  // Byte 4 is the low byte of the record count in the header.
  EXPECT_EQ(bytes[4], 4);
}

TEST_F(Cursor, DeletedRecordsStayVisible) {
  make_au(3);
  DBGOTO(2);
  DBDELETE();
  EXPECT_TRUE(DELETED());
  int visited = 0;
  // A deleted record is only marked: the walk still stops on it and LASTREC still counts it.
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) ++visited;
  EXPECT_EQ(visited, 3);
  EXPECT_EQ(LASTREC(), 3u);
  DBGOTO(2);
  EXPECT_TRUE(DELETED());
}

TEST_F(Cursor, OpeningAnotherTableClosesTheFirst) {
  make_au(1);
  DBAPPEND();
  FIELD_SET("NR", "n2");
  ASSERT_TRUE(DBCREATE("other", ""));  // closes "au" in this area
  // No cursor move followed the append, so the second record can only have been written by the
  // close inside DBCREATE.
  EXPECT_EQ(read_file("au.dbf").size(), 98u + 2 * 13 + 1);
  ASSERT_TRUE(DBUSEAREA("au"));
  EXPECT_EQ(LASTREC(), 2u);
}

TEST_F(Cursor, AreasHoldTablesSideBySide) {
  make_au(2);
  // Digits in a text choose an area by number, leading blanks ignored; other text, as "TEMP"
  // below, is looked up as an alias without regard to case.
  DBSELECTAREA("  2");
  EXPECT_EQ(SELECT(), 2);
  EXPECT_FALSE(USED());
  ASSERT_TRUE(DBCREATE("temp", ""));
  DBAPPEND();
  DBSELECTAREA("1");
  DBGOTO(2);
  EXPECT_EQ(FIELD_TEXT("NR"), "n2      ");
  DBSELECTAREA("0");  // lowest empty area
  EXPECT_EQ(SELECT(), 3);
  DBSELECTAREA("TEMP");
  EXPECT_EQ(SELECT(), 2);
  EXPECT_EQ(RECNO(), 1u);
  DBCLOSEALL();
  EXPECT_EQ(SELECT(), 1);
  EXPECT_FALSE(USED());
  // The structure table has four fields, so its header is 32 + 4 * 32 + 2 = 162 bytes, and its
  // records take 18.
  EXPECT_EQ(read_file("temp.dbf").size(), 162u + 18 + 1);
}

TEST_F(Cursor, FieldNamesByNumberAndByCleanedName) {
  create_table("matrix", {{"v1", "n", 10, 0}, {"v3", "n", 10, 0}});
  EXPECT_EQ(FIELDNAME(0), "");
  EXPECT_EQ(FIELDNAME(1), "V1");
  EXPECT_EQ(FIELDNAME(2), "V3");
  EXPECT_EQ(FIELDNAME(FCOUNT() + 1), "");
  // Blanks and tabs around the name are dropped and case is ignored; "v3x" is a different name and
  // gives 0.
  EXPECT_EQ(FIELDPOS(" \tv3   "), 2);
  EXPECT_EQ(FIELDPOS("v3x"), 0);
  DBAPPEND();
  FIELD_SET("v3        ", Number::integer(9));
  FIELDPUT(1, Value{Number::integer(2)});
  EXPECT_EQ(FIELD_NUM("V3").i, 9);
  EXPECT_EQ(FIELD_NUM(1).i, 2);
  EXPECT_EQ(std::get<Number>(FIELDGET("\r\nv1")).i, 2);
}

TEST_F(Cursor, UnknownFieldIsVariableDoesNotExistWithRetry) {
  make_au(1);
  // Retry looks the field up again and fails the same way, hence two dialogs before Quit ends it.
  dialog_.script = {"Retry", "Quit"};
  EXPECT_THROW(FIELD_TEXT("nosuch "), ProgramEnd);
  ASSERT_EQ(dialog_.shown.size(), 2u);
  EXPECT_EQ(dialog_.last_message(), "Error BASE/1003  Variable does not exist: NOSUCH");
  EXPECT_EQ(dialog_.last().choices, (std::vector<std::string>{"Quit", "Retry"}));
  // No table at all is the same failure.
  DBCLOSEAREA();
  dialog_.script = {"Quit"};
  EXPECT_THROW(FIELD_SET("NR", "x"), ProgramEnd);
  EXPECT_EQ(dialog_.last_message(), "Error BASE/1003  Variable does not exist: NR");
}

TEST_F(Cursor, MissingTableOffersRetryAndDefault) {
  dialog_.script = {"Retry", "Default"};
  EXPECT_FALSE(DBUSEAREA("cs"));
  ASSERT_EQ(dialog_.shown.size(), 2u);
  EXPECT_EQ(dialog_.last().lines,
            (std::vector<std::string>{"Error DBFNTX/1001  Open error: cs.dbf", "(DOS Error 2)"}));
  EXPECT_EQ(dialog_.last().choices, (std::vector<std::string>{"Quit", "Retry", "Default"}));
  EXPECT_FALSE(USED());
  // A retry that finds the file succeeds.
  make_au(1);
  DBCLOSEAREA();
  // The table waits under another name, so the first open of "cs" fails; the dialog below moves it
  // into place before it answers Retry.
  std::filesystem::rename("au.dbf", "cs.tmp");
  struct Renamer : FailureDialog {
    int choose(const std::vector<std::string>&, const std::vector<std::string>&) override {
      std::filesystem::rename("cs.tmp", "cs.dbf");
      return 1;  // Retry
    }
  } renamer;
  set_failure_dialog(&renamer);
  EXPECT_TRUE(DBUSEAREA("cs"));
  EXPECT_EQ(LASTREC(), 1u);
  // `renamer` is local to this test, so the fixture's dialog must be back before it goes out of
  // scope.
  set_failure_dialog(&dialog_);
}

TEST_F(Cursor, AliasAlreadyInUse) {
  make_au(1);
  DBCLOSEAREA();
  std::filesystem::create_directory("sub");
  // A copy is a separate file, so the open fails over the alias "au", which leaves out the folder,
  // and not because the file is in use.
  std::filesystem::copy_file("au.dbf", "sub/au.dbf");
  ASSERT_TRUE(DBUSEAREA("au"));
  DBSELECTAREA(2);
  EXPECT_FALSE(DBUSEAREA("sub/au.dbf"));
  EXPECT_EQ(dialog_.last_message(), "Error DBCMD/1011  Alias already in use: sub/au.dbf");
  EXPECT_FALSE(USED());
  // Once the first is closed the name is free again.
  DBSELECTAREA(1);
  DBCLOSEAREA();
  DBSELECTAREA(2);
  EXPECT_TRUE(DBUSEAREA("sub/au.dbf"));
}

TEST_F(Cursor, SecondOpenInTheSameProcessFailsQuietlyAsInUse) {
  make_au(1);
  // Cleared first, so that NETERR() below can only come from this open.
  reset_neterr();
  DBSELECTAREA(2);
  EXPECT_FALSE(DBUSEAREA("au"));
  EXPECT_TRUE(NETERR());
  EXPECT_TRUE(dialog_.shown.empty());
  dialog_.fallback = "Quit";
  EXPECT_THROW(DBGOTOP(), ProgramEnd);  // the area stayed empty
}

// Runs `child` in a forked process; returns its exit status.
int in_child(const std::function<int()>& child) {
  pid_t pid = fork();
  if (pid == 0) {
    // Stays 99 when `child` throws, which sets an escaped exception apart from the statuses the
    // tests return.
    int status = 99;
    try {
      status = child();
    } catch (...) {
    }
    // _exit skips destructors and exit handlers, so the child cannot remove the scratch folder it
    // shares with the parent or run on into the remaining tests.
    _exit(status);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Cursor, ForkedProcessMeetsTheTableInUse) {
  make_au(1);
  // The child opens the file anew: its own open meets this process's lock.
  int status = in_child([] {
    set_failure_dialog(nullptr);
    reset_neterr();
    // The forked copy still has "au" open in area 1; opening in an empty area keeps that one from
    // being closed first.
    DBSELECTAREA(5);
    bool opened = DBUSEAREA("au");
    // A failed expectation in the child would not reach the parent's results, so the outcome
    // travels as the exit status.
    return !opened && NETERR() ? 32 : 1;
  });
  EXPECT_EQ(status, 32);
}

TEST_F(Cursor, OpenErrorWithOsCode32WhenAnotherProcessHoldsTheTable) {
  make_au(1);
  // This process must let go of the table before the fork, or the child could not open it.
  DBCLOSEAREA();
  // `ready` tells the parent that the child has the table open; `done` keeps the child alive, and
  // the table held, until the parent has tried its own open.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  if (pid == 0) {
    bool ok = DBUSEAREA("au");
    char c = ok ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // The failure record carries OS code 32: shown here through a handler-less dialog
  // would be quiet (rule 2); NETERR tells that rule 2 answered.
  reset_neterr();
  EXPECT_FALSE(DBUSEAREA("au"));
  EXPECT_TRUE(NETERR());
  EXPECT_TRUE(dialog_.shown.empty());
  (void)!write(done[1], "x", 1);
  int status = 0;
  // Waiting for the child to end makes sure its hold on the file is gone before the next open.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(DBUSEAREA("au"));
}

TEST_F(Cursor, EndOfProgramClosesEveryTable) {
  int status = in_child([] {
    DBSELECTAREA(3);
    if (!DBCREATE("late", "")) return 1;
    for (int i = 0; i < 3; ++i) DBAPPEND();
    FIELD_SET("FIELD_NAME", "x");
    // _exit runs no end hooks, so they are called by hand; nothing else here closes the table or
    // writes the last appended record.
    run_end_hooks();
    return 0;
  });
  ASSERT_EQ(status, 0);
  std::string bytes = read_file("late.dbf");
  EXPECT_EQ(bytes.size(), 162u + 3 * 18 + 1);
  EXPECT_EQ(bytes[4], 3);
  // The third record starts at 162 + 2 * 18 = 198: a blank deletion flag, then the first letter of
  // FIELD_NAME.
  EXPECT_EQ(bytes.substr(162 + 2 * 18, 2), " x");
}

TEST_F(Cursor, CancelIsNoticedOnCursorMoves) {
  make_au(3);
  // The cancel request is made in a child so that it cannot linger and end later tests in this
  // process.
  int status = in_child([] {
    request_cancel();
    try {
      DBSKIP(1);
    } catch (const ProgramEnd& e) {
      return e.status;
    }
    return 0;
  });
  // 130 is the usual status of a program ended by SIGINT, 128 + 2; a skip that missed the request
  // would give 0.
  EXPECT_EQ(status, 130);
}

}  // namespace
}  // namespace wos::test
