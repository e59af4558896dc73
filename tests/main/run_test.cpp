// The run sequence end to end in batch mode: the opening question, the missing input
// file, the import's opening and retry loop, the failure dialog and report, cancel, and
// a closed standard output.
#include <gtest/gtest.h>

#include <filesystem>

#include "session.h"
#include "support/scratch.h"

namespace wos::test {
namespace {

namespace fs = std::filesystem;

// Ends in a blank and is 52 characters long. The blank expect_question adds fills column 52, so
// the answer field stands in column 53.
const std::string kQuestion = " Do you wish to skip the database management? (Y/N) ";

using RunSequence = InScratchDir;

// A directory iterator over a folder without entries already equals the end iterator.
bool folder_is_empty() { return fs::directory_iterator(".") == fs::directory_iterator(); }

// Checks the opening screen: fifteen-odd blank rows, then the question in row 16 with `field` as
// the answer shown. A failed ASSERT here leaves only this helper, so the calling test goes on.
void expect_question(const std::optional<std::string>& screen, char field) {
  ASSERT_TRUE(screen.has_value());
  EXPECT_EQ(row_of(*screen, 16), kQuestion + " " + std::string(1, field));
  // Searched from the right because the "(Y/N)" in the question holds an N of its own, in column
  // 49.
  EXPECT_EQ(row_of(*screen, 16).rfind(field), 53u);
  for (int r = 0; r < 16; ++r) EXPECT_EQ(row_of(*screen, r), "") << r;
}

TEST_F(RunSequence, AnswerNWithoutDataTxtShowsTheMessageAndEndsCleanly) {
  for (const std::string answer : {"n\r\n", "N", ""}) {
    Session s;
    s.send(answer);
    if (answer.empty()) s.close_input();  // end of input answers Enter: N stays
    expect_question(s.next_screen(), 'N');
    const auto message = s.next_screen();
    ASSERT_TRUE(message.has_value()) << answer;
    EXPECT_EQ(*message, std::string(10, '\n') + std::string(10, ' ') + " There is no file data.txt.\n" +
                            "Press any key to continue...\n");
    EXPECT_EQ(s.finish(), 0) << answer;
    // Read after finish(), which drains both pipes; before that, the buffers hold only what has
    // been pumped so far.
    EXPECT_EQ(s.unread_output(), "");
    EXPECT_EQ(s.standard_error(), "");
    // Declining without input must leave no tables or other files behind.
    EXPECT_TRUE(folder_is_empty()) << answer;
  }
}

TEST_F(RunSequence, AnswerYInAnEmptyFolderMeetsTheOpenFailureOfCsAndQuits) {
  Session s;
  s.send("Y");
  expect_question(s.next_screen(), 'N');
  const auto dialog = s.next_screen();
  ASSERT_TRUE(dialog.has_value());
  EXPECT_EQ(row_of(*dialog, 2), "      The computer is operating on the files.") << *dialog;
  EXPECT_NE(dialog->find("Error DBFNTX/1001  Open error: cs.dbf"), std::string::npos) << *dialog;
  EXPECT_NE(dialog->find("(DOS Error 2)"), std::string::npos) << *dialog;
  EXPECT_NE(dialog->find(" Quit    Retry    Default "), std::string::npos) << *dialog;
  // End of input: Enter takes the selected choice, Quit.
  EXPECT_EQ(s.finish(), 1);
  // rfind with position 0 matches only at the start, so standard error has to open with this text;
  // the line number after "Called from" stays open.
  EXPECT_EQ(
      s.standard_error().rfind("\r\nError DBFNTX/1001  Open error: cs.dbf (DOS Error 2)\r\nCalled from ", 0),
      0u)
      << s.standard_error();
  EXPECT_NE(s.standard_error().find("Called from MAIN("), std::string::npos) << s.standard_error();
}

TEST_F(RunSequence, EscShowsTheDialogAgainAndRetryTriesTheOpenAgain) {
  Session s;
  s.send("y");
  // Takes the question screen off the buffer, so that the next one read is the dialog.
  s.next_screen();
  const auto first = s.next_screen();
  ASSERT_TRUE(first.has_value());
  s.send("\x1b");
  const auto again = s.next_screen();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);
  s.send("r");
  const auto retried = s.next_screen();
  ASSERT_TRUE(retried.has_value());
  // The file is still missing, so the second attempt fails with the same screen.
  EXPECT_EQ(*retried, *first);
  s.send("q");
  EXPECT_EQ(s.finish(), 1);
}

TEST_F(RunSequence, ImportOpeningTextThenRetryLoopWhenDataTxtVanished) {
  write_file("data.txt", "PT J\r\nER\r\n");  // a record: an empty file would end the run
  Session s;
  s.send("N");
  expect_question(s.next_screen(), 'N');
  const auto opening = s.next_screen();
  ASSERT_TRUE(opening.has_value());
  EXPECT_EQ(row_of(*opening, 0), "");
  EXPECT_EQ(row_of(*opening, 2), "The data are from ISI's Web-of-Science in the format \"Plain text\".");
  EXPECT_EQ(row_of(*opening, 5), "Note that the default name for the saved file is \"savedrecs.txt\".");
  EXPECT_EQ(row_of(*opening, 14),
            "Without sufficient diskspace an error is generated and the routine stops.");
  EXPECT_EQ(row_of(*opening, 15), "");
  EXPECT_EQ(row_of(*opening, 16), "Any key >");
  // Removed only once the opening screen has arrived: the file has to exist when the question is
  // answered and be gone when the key below lets the import go on.
  fs::remove("data.txt");
  s.send("\r");
  const std::string retry = std::string(10, '\n') + std::string(10, ' ') + " There is no file data.txt\n" +
                            std::string(10, ' ') + " Retry? (Y/N)";
  const auto ask1 = s.next_screen();
  ASSERT_TRUE(ask1.has_value());
  EXPECT_EQ(*ask1, retry + "\n");  // the field holds a blank, trailing in its row
  s.send("x");
  const auto ask2 = s.next_screen();
  ASSERT_TRUE(ask2.has_value());
  EXPECT_EQ(*ask2, retry + "  x\n");
  // Ten blanks and the 13 characters of " Retry? (Y/N)" fill columns 0 to 22, two blanks follow,
  // and the field is column 25.
  EXPECT_EQ(row_of(*ask2, 11).find('x'), 25u);
  // Declined: the analysis runs on what is there, which here is nothing.
  s.send("n");
  const auto analysis = s.next_screen();
  ASSERT_TRUE(analysis.has_value());
  EXPECT_NE(analysis->find("Open error: cs.dbf"), std::string::npos) << *analysis;
  EXPECT_EQ(s.finish(), 1);
  EXPECT_FALSE(fs::exists("data2.txt"));
}

// A download whose publications have `countries` distinct address countries.
std::string download_with_countries(int countries) {
  std::string d = "FN Clarivate Analytics Web of Science\r\nVR 1.0\r\n";
  for (int k = 0; k < countries; ++k) {
    std::string country = "QX";
    // Writes k as three base-26 letters after "QX". Each digit goes in at position 2, before the
    // earlier ones, so the lowest ends up last: k = 30 gives E, B, A and thus "QXABE". Names stay
    // distinct up to 26 * 26 * 26 = 17576.
    for (int i = 0, n = k; i < 3; ++i, n /= 26) country.insert(2, 1, static_cast<char>('A' + n % 26));
    d += "PT J\r\nAU Doe, J\r\nAF Doe, John\r\nTI Title " + std::to_string(k) +
         "\r\nSO JOURNAL\r\nC1 [Doe, John] Univ X, City, " + country + ".\r\nPY 2000\r\nER\r\n\r\n";
  }
  return d + "EF\r\n";
}

TEST_F(RunSequence, CountryLimitEndsTheRunWithItsMessage) {
  // 1023 different countries are already enough to bring up the message that names 1024.
  write_file("data.txt", download_with_countries(1023));
  const std::string message =
      std::string(12, '\n') + std::string(10, ' ') + "The program has a limit for 1024 countries.\n";
  {
    // After an import the console is off: the pause prompt is not seen.
    Session s;
    // N answers the question and the carriage return passes the "Any key >" of the import's
    // opening.
    s.send("N\r");
    s.close_input();
    const auto screens = s.rest();
    EXPECT_EQ(s.finish(), 0) << s.standard_error();
    ASSERT_GE(screens.size(), 3u);
    EXPECT_EQ(screens.back(), message);
  }
  {
    // Skipping the import on the tables it left: the console is on.
    Session s;
    // Needs the session above to have run first, since it works on the tables left in the same
    // folder.
    s.send("Y");
    s.close_input();
    const auto screens = s.rest();
    EXPECT_EQ(s.finish(), 0) << s.standard_error();
    ASSERT_EQ(screens.size(), 2u);
    // Message and pause prompt share one screen, which makes two with the question.
    EXPECT_EQ(screens[1], message + std::string(10, '\n') + "Press any key to continue...\n");
  }
}

TEST_F(RunSequence, CtrlCEndsTheRunWithStatus130) {
  Session s;
  s.send("\x03");
  // The key comes through a pipe, so no terminal turns it into a signal. finish() would report
  // death by a signal as 1000 plus its number; 130 therefore means the program exited by itself.
  EXPECT_EQ(s.finish(), 130);
  EXPECT_EQ(s.standard_error().rfind("\r\nCancelled at: MAIN(", 0), 0u) << s.standard_error();
}

TEST_F(RunSequence, ClosedOrBrokenStandardOutputDoesNotCrash) {
  for (int mode : {1, 2}) {
    Session s(mode);
    // No screen can be awaited in these modes, so all keys are sent ahead.
    s.send("n\r\r");
    EXPECT_EQ(s.finish(), 0) << mode;
    EXPECT_EQ(s.standard_error(), "") << mode;
  }
}

}  // namespace
}  // namespace wos::test
