// Line output and its redirection files: the bytes of the files, the switches, the
// default names and the failures of creating and writing them.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "console/dialog.h"
#include "console_fixture.h"

namespace wos::test {
namespace {

namespace fs = std::filesystem;

// Answers every failure dialog with a fixed choice and records what it was shown.
class RecordingDialog : public FailureDialog {
 public:
  // An answer that is not among the choices falls back to index 0. shown collects the lines of
  // every dialog, offered keeps the choices of the latest one only.
  explicit RecordingDialog(std::string answer) : answer_(std::move(answer)) {}
  int choose(const std::vector<std::string>& lines, const std::vector<std::string>& choices) override {
    shown.push_back(lines);
    offered = choices;
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (choices[i] == answer_) return static_cast<int>(i);
    }
    return 0;
  }
  std::vector<std::vector<std::string>> shown;
  std::vector<std::string> offered;

 private:
  std::string answer_;
};

using Lineout = ConsoleTest;

// While it lives, every write to a file fails as on a full disk: the process may not
// grow any file past 0 bytes (EFBIG; the signal that would end it is ignored).
class FullDisk {
 public:
  FullDisk() {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Only the soft limit drops to 0. The hard limit stays as it was, which lets the destructor
    // raise the soft one again without privileges. Creating an empty file still works; writing the
    // first byte fails.
    rlimit none = saved_;
    none.rlim_cur = 0;
    // Must come before the limit: the default action of SIGXFSZ ends the process. The destructor
    // undoes both in the opposite order for the same reason.
    previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &none);
  }
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_signal_);
  }
  // The limit and the signal handler belong to the whole process, so a copy's destructor would
  // lift the limit while the other object still counts on it.
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit saved_{};
  void (*previous_signal_)(int) = nullptr;
};

// SET returns the previous value of the setting; these two unpack it, and throw if it holds
// another type.
Text text_of(const Value& v) { return std::get<Text>(v); }
bool bool_of(const Value& v) { return std::get<bool>(v); }

// QOUT puts the line break before its text, so the file starts with one: 2 + 13, 2 + 1 and 2 bytes
// for the three calls, plus the 0x1A written on closing, make 21.
TEST_F(Lineout, AlternateFileOfTheExampleIs21Bytes) {
  SET(kSetConsole, false);
  SET(kSetAlternateFile, Text("labels"));
  SET(kSetAlternate, true);
  QOUT("*Vertices 224");
  QOUT("3");
  QOUT();
  SET(kSetAlternateFile, Text(""));
  EXPECT_EQ(read_file("labels.txt"), "\r\n*Vertices 224\r\n3\r\n\x1A");
  EXPECT_EQ(read_file("labels.txt").size(), 21u);
  // Closing again writes nothing more.
  SET(kSetAlternateFile, Text(""));
  SET(kSetAlternate, false);
  EXPECT_EQ(read_file("labels.txt").size(), 21u);
  // Row 1 is where the first QOUT would have landed, as it moves down a line before writing.
  EXPECT_EQ(scr().row_text(1), std::string(80, ' '));  // the console was off
}

TEST_F(Lineout, PrinterFileHasNoFinalLineBreakAndNoEndOfFileByte) {
  SET(kSetConsole, Text("OFF"));
  SET(kSetPrinter, Text("on"));  // switched on before naming: no trace of "LPT1"
  SET(kSetPrinterFile, Text("coocc.dat"));
  std::string expected;
  for (int i = 1; i <= 10; ++i) {
    QOUT("line" + std::to_string(i));
    expected += "\r\nline" + std::to_string(i);
  }
  // An empty name closes the file, and the call hands back the name that was in force.
  EXPECT_EQ(text_of(SET(kSetPrinterFile, Text(""))), "coocc.dat");
  EXPECT_EQ(read_file("coocc.dat"), expected);
  EXPECT_FALSE(fs::exists("LPT1"));
  EXPECT_FALSE(fs::exists("LPT1.prn"));
  // Back on the default name: output is dropped, nothing is created.
  QOUT("dropped");
  // The one entry in the scratch folder is coocc.dat.
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

// The texts are 0, 3, ... 27 characters long, 135 in all, so the file has 20 + 135 + 1 = 156
// bytes.
TEST_F(Lineout, TenLinesInAnAlternateFileAreTwiceTenPlusTextsPlusOne) {
  SET(kSetConsole, false);
  SET(kSetAlternateFile, Text("ten"));
  SET(kSetAlternate, Text("ON"));
  std::size_t texts = 0;
  for (int i = 0; i < 10; ++i) {
    const std::string t(static_cast<std::size_t>(i * 3), 'a');
    texts += t.size();
    QOUT(t);
  }
  SET(kSetAlternateFile, Text());
  const std::string bytes = read_file("ten.txt");
  EXPECT_EQ(bytes.size(), 2 * 10 + texts + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
}

TEST_F(Lineout, NamesGetTheirDefaultExtensionOnlyWithoutOne) {
  SET(kSetAlternateFile, Text("a"));
  SET(kSetPrinterFile, Text("p"));
  // Naming a new file closes the one before it, and the returned name includes the extension that
  // was added.
  EXPECT_EQ(text_of(SET(kSetAlternateFile, Text("b.vec"))), "a.txt");
  EXPECT_EQ(text_of(SET(kSetPrinterFile, Text("q.dat"))), "p.prn");
  EXPECT_TRUE(fs::exists("a.txt"));
  EXPECT_TRUE(fs::exists("p.prn"));
  EXPECT_TRUE(fs::exists("b.vec"));
  EXPECT_TRUE(fs::exists("q.dat"));
  // The end-of-file byte is written even though the alternate switch was never on; the printer
  // file gets none.
  EXPECT_EQ(read_file("a.txt"), "\x1A");  // closed alternate file: its end-of-file byte
  EXPECT_EQ(read_file("p.prn"), "");
}

TEST_F(Lineout, ClosingWithoutAnOpenFileCreatesNothing) {
  EXPECT_EQ(text_of(SET(kSetAlternateFile, Text(""))), "");
  // With no file named, the printer setting reads "LPT1", whereas the alternate one is empty.
  EXPECT_EQ(text_of(SET(kSetPrinterFile, Text(""))), "LPT1");
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 0);
}

TEST_F(Lineout, EveryDestinationOffWritesNothingAnywhere) {
  SET(kSetAlternateFile, Text("alt"));
  SET(kSetPrinterFile, Text("prn"));
  SET(kSetConsole, false);
  const console::Screen before = scr();
  QOUT("nothing");
  QQOUT("at all");
  // Closes both files in one call, with the same endings that an empty name gives them.
  console::close_redirection_files(true);
  EXPECT_EQ(read_file("alt.txt"), "\x1A");
  EXPECT_EQ(read_file("prn.prn"), "");
  EXPECT_TRUE(scr() == before);
}

TEST_F(Lineout, SwitchingOffKeepsTheFileAndOutputResumesInIt) {
  SET(kSetConsole, false);
  SET(kSetAlternateFile, Text("r"));
  SET(kSetAlternate, true);
  QOUT("one");
  SET(kSetAlternate, false);
  QOUT("skipped");
  SET(kSetAlternate, true);
  // QQOUT adds no line break, so "two" directly follows "one" in the file.
  QQOUT("two");
  // Handed to the file while it is open (before any key wait, before closing).
  WAIT();
  // The prompt of WAIT is line output too, so it lands in the alternate file with its own line
  // break.
  EXPECT_EQ(read_file("r.txt"), "\r\nonetwo\r\nPress any key to continue...");
  SET(kSetAlternateFile, Text(""));
  EXPECT_EQ(read_file("r.txt"), "\r\nonetwo\r\nPress any key to continue...\x1A");
}

TEST_F(Lineout, QoutGoesToTheScreenWithTheConsoleOn) {
  // From row 3, column 5, QOUT goes to column 0 of row 4. Three characters and then two more leave
  // the cursor at column 5.
  SETPOS(3, 5);
  QOUT("abc");
  QQOUT("de");
  EXPECT_EQ(scr().row_text(4).substr(0, 6), "abcde ");
  EXPECT_EQ(ROW(), 4);
  EXPECT_EQ(COL(), 5);
}

TEST_F(Lineout, SwitchTextsAndTheirPreviousValues) {
  // Case does not matter. Text other than a plain "on" or "off" is judged too: "o", "of" and
  // "ONWARD" switch on, "xyz" switches off.
  const std::pair<Value, bool> cases[] = {
      {Text("on"), true}, {Text("OFF"), false},   {Text("On"), true},   {Text("o"), true},
      {Text("of"), true}, {Text("off"), false},   {Text("xyz"), false}, {true, true},
      {false, false},     {Text("ONWARD"), true},
  };
  for (const auto& [value, expected] : cases) {
    SET(kSetPrinter, value);
    EXPECT_EQ(settings().printer, expected);
  }
  EXPECT_TRUE(bool_of(SET(kSetConsole, false)));
  EXPECT_FALSE(bool_of(SET(kSetConsole, Text("on"))));
  EXPECT_EQ(std::get<Number>(SET(kSetDecimals, Number::integer(6))).i, 2);
  EXPECT_EQ(decimals_setting(), 6);
  // TearDown of this fixture does not reset the decimals, so the test puts back the 2 itself.
  set_decimals_setting(2);
}

TEST_F(Lineout, CreateFailureIsRaisedWithTermSubcodes) {
  RecordingDialog dialog("Default");
  set_failure_dialog(&dialog);
  SET(kSetAlternateFile, Text("no-such-folder/labels"));
  SET(kSetPrinterFile, Text("no-such-folder/coocc.dat"));
  ASSERT_EQ(dialog.shown.size(), 2u);
  // Subcode 2013 belongs to the alternate file and 2014 to the printer file. The message shows the
  // name after the default extension was added.
  EXPECT_EQ(dialog.shown[0][0], "Error TERM/2013  Create error: no-such-folder/labels.txt");
  EXPECT_EQ(dialog.shown[0][1], "(DOS Error 2)");
  EXPECT_EQ(dialog.shown[1][0], "Error TERM/2014  Create error: no-such-folder/coocc.dat");
  EXPECT_EQ(dialog.offered, (std::vector<std::string>{"Quit", "Retry", "Default"}));
  // The names are cleared and output for them is dropped.
  EXPECT_EQ(text_of(SET(kSetAlternateFile, Text(""))), "");
  SET(kSetPrinter, true);
  QOUT("dropped");
  // After a failed create the printer name is empty, not back at "LPT1".
  EXPECT_EQ(text_of(SET(kSetPrinterFile, Text(""))), "");
}

TEST_F(Lineout, CreateRetrySucceedsOnceTheFolderExists) {
  class CreateFolderThenRetry : public FailureDialog {
   public:
    // Creating the folder inside the dialog makes the second attempt succeed, so a count of 1
    // shows that Retry really tried again. The 1 returned is the place of Retry in Quit, Retry,
    // Default.
    int choose(const std::vector<std::string>&, const std::vector<std::string>&) override {
      ++calls;
      fs::create_directory("later");
      return 1;  // Retry
    }
    int calls = 0;
  } dialog;
  set_failure_dialog(&dialog);
  SET(kSetAlternateFile, Text("later/x"));
  EXPECT_EQ(dialog.calls, 1);
  SET(kSetAlternate, true);
  QQOUT("k");
  SET(kSetAlternateFile, Text(""));
  // QQOUT wrote the only text, so no line break precedes the k.
  EXPECT_EQ(read_file("later/x.txt"), "k\x1A");
}

TEST_F(Lineout, CreateQuitEndsTheRunWithTheReport) {
  RecordingDialog dialog("Quit");
  set_failure_dialog(&dialog);
  // Quit leaves SET by throwing ProgramEnd. By then the report has reached the fixture's sink,
  // with the dialog's two lines joined by a blank.
  try {
    SET(kSetPrinterFile, Text("no-such-folder/p"));
    FAIL() << "no program end";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_NE(report.find("\r\nError TERM/2014  Create error: no-such-folder/p.prn (DOS Error 2)"),
            std::string::npos);
}

TEST_F(Lineout, FailedWriteIsReportedNotLost) {
  RecordingDialog dialog("Default");
  set_failure_dialog(&dialog);
  SET(kSetConsole, false);
  // Has to live until the file is closed, so that no write can get through. The file itself can
  // still be created, which is why a write error and not a create error is expected.
  FullDisk full;
  SET(kSetPrinterFile, Text("full.dat"));
  SET(kSetPrinter, true);
  QOUT("disk full");
  SET(kSetPrinterFile, Text(""));
  // One dialog for the whole sequence: after Default, closing the file does not raise the failure
  // again.
  ASSERT_EQ(dialog.shown.size(), 1u);
  EXPECT_EQ(dialog.shown[0][0], "Error TERM/2014  Write error: full.dat");
  // A failed write offers no Retry, unlike a failed create.
  EXPECT_EQ(dialog.offered, (std::vector<std::string>{"Quit", "Default"}));
}

TEST_F(Lineout, WriteFailureFromTheConsoleDialogGoesOnWithDefault) {
  console::ConsoleDialog dialog;
  set_failure_dialog(&dialog);
  SET(kSetConsole, false);
  FullDisk full;
  SET(kSetAlternateFile, Text("full.dat"));
  SET(kSetAlternate, true);
  QOUT("x");
  // The dialog takes this key; the pause that follows finds the list empty and gets Enter.
  press({'d'});
  WAIT();                             // the key wait writes the file out: the failure comes up there
  ASSERT_EQ(transcripts.size(), 2u);  // the dialog, then the pause itself
  EXPECT_NE(transcripts[0].find("Error TERM/2013  Write error: full.dat"), std::string::npos);
  EXPECT_EQ(transcripts[0].find("Retry"), std::string::npos);
  // The dialog's box is off the screen again when the pause is shown.
  EXPECT_EQ(transcripts[1].find("Write error"), std::string::npos);
  press({'q'});  // the 0x1A fails as well; Quit ends the run
  EXPECT_THROW(SET(kSetAlternateFile, Text("")), ProgramEnd);
  EXPECT_NE(report.find("Error TERM/2013  Write error: full.dat"), std::string::npos);
}

TEST_F(Lineout, ManyPiecesArriveCompleteAtClose) {
  SET(kSetConsole, false);
  SET(kSetPrinterFile, Text("big.dat"));
  SET(kSetPrinter, true);
  std::string expected;
  // Each round adds 6 bytes, 300000 in all, handed over in 150000 small calls; a piece lost or out
  // of order would break the comparison.
  for (int i = 0; i < 50000; ++i) {
    QOUT();
    QQOUT("123");
    QQOUT(" ");
    expected += "\r\n123 ";
  }
  SET(kSetPrinter, false);
  EXPECT_EQ(read_file("big.dat"), expected);  // already written when the switch went off
  console::close_redirection_files(true);
  // Closing must neither repeat what was already written nor add an ending to a printer file.
  EXPECT_EQ(read_file("big.dat"), expected);
}

}  // namespace
}  // namespace wos::test
