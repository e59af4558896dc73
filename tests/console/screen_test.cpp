// The screen model: positioned text, clearing, the console write of line output, and the
// plain-text form of the batch transcript.
#include "console/screen.h"

#include <gtest/gtest.h>

#include "console_fixture.h"
#include "values/text.h"

namespace wos::test {
namespace {

using console::Screen;

TEST_F(ConsoleTest, FifteenLinesThenAnyKeyPromptAndEcho) {
  SCROLL();
  SETPOS(0, 0);
  for (int k = 1; k <= 15; ++k) QOUT("line " + std::to_string(k));
  press({'x'});
  EXPECT_EQ(WAIT("Any key >"), "x");
  EXPECT_EQ(at(0, 0, 6), "      ");
  for (int k = 1; k <= 15; ++k) EXPECT_EQ(TRIM(scr().row_text(k)), "line " + std::to_string(k)) << k;
  EXPECT_EQ(at(16, 0, 10), "Any key >x");
  EXPECT_EQ(scr().at(16, 9).ch, 'x');
  // The transcript at the wait shows the prompt without the echo yet.
  ASSERT_EQ(transcripts.size(), 1u);
  EXPECT_NE(transcripts[0].find("line 15\nAny key >\n" + std::string(console::kTranscriptSeparator)),
            std::string::npos);
}

TEST_F(ConsoleTest, PositionedTextIsCutAtTheEdgeAndMovesTheCursorByItsLength) {
  SETPOS(5, 70);
  const std::string text = "0123456789" + std::string(56, 'z');  // 66 characters
  DEVOUT(text);
  EXPECT_EQ(scr().row_text(5).substr(70), "0123456789");
  EXPECT_EQ(scr().row_text(6), std::string(80, ' '));  // no wrapping
  EXPECT_EQ(ROW(), 5);
  EXPECT_EQ(COL(), 136);
  // Positions outside the screen draw nothing and are no error.
  DEVPOS(40, 3);
  DEVOUT("lost");
  DEVPOS(2, -2);
  DEVOUT("abc");
  EXPECT_EQ(at(2, 0, 2), "c ");
}

TEST_F(ConsoleTest, ScrollOfOneRowStretchThenPauseBelowIt) {
  for (int r = 0; r <= MAXROW(); ++r) {
    SETPOS(r, 0);
    DEVOUT(std::string(80, '#'));
  }
  SCROLL(22, 10, 22);
  for (int r = 0; r <= MAXROW(); ++r) {
    const std::string expected = r == 22 ? std::string(10, '#') + std::string(70, ' ') : std::string(80, '#');
    EXPECT_EQ(scr().row_text(r), expected) << r;
  }
  SETPOS(22, 10);
  WAIT();
  EXPECT_EQ(at(23, 0, 28), "Press any key to continue...");
}

TEST_F(ConsoleTest, PauseWithConsoleOffShowsNothingButWaits) {
  SET(kSetConsole, Text("off"));
  SCROLL();
  SETPOS(22, 10);
  press({'q', 'r'});
  EXPECT_EQ(WAIT(), "q");
  EXPECT_EQ(keys.size(), 1u);  // one key taken
  keys.clear();
  EXPECT_EQ(transcripts.size(), 1u);
  EXPECT_EQ(transcripts[0], console::kTranscriptSeparator);  // a blank screen
  EXPECT_EQ(ROW(), 22);
  // A special key gives a NUL text and echoes nothing.
  SET(kSetConsole, true);
  press({console::kUp});
  EXPECT_EQ(WAIT("p>"), std::string(1, '\0'));
  EXPECT_EQ(scr().row_text(23).substr(0, 4), "p>  ");
}

TEST_F(ConsoleTest, ScrollClampsItsRectangle) {
  DEVPOS(0, 0);
  DEVOUT("abc");
  DEVPOS(24, 79);
  DEVOUT("z");
  SCROLL(-3, -3, 0, 1);
  EXPECT_EQ(at(0, 0, 3), "  c");
  SCROLL(100, 100, 200, 200);
  EXPECT_EQ(scr().at(24, 79).ch, ' ');
  SETPOS(7, 7);
  SCROLL();
  EXPECT_EQ(ROW(), 7);  // clearing does not move the cursor
  CLS();
  EXPECT_EQ(ROW(), 0);
  EXPECT_EQ(COL(), 0);
}

struct WriteCase {
  const char* name;
  std::string row0_before;
  int row, col;  // cursor before
  std::string bytes;
  std::vector<std::string> rows;  // expected rows of a 3 x 5 screen
  int end_row, end_col;
  bool bell;
};

TEST(ConsoleWrite, ControlBytesWrappingAndScrolling) {
  const WriteCase cases[] = {
      {"plain", "     ", 0, 0, "ab", {"ab   ", "     ", "     "}, 0, 2, false},
      {"CR returns to column 0", "     ", 0, 0, "abc\rX", {"Xbc  ", "     ", "     "}, 0, 1, false},
      {"CR LF is one new line", "     ", 0, 0, "ab\r\ncd", {"ab   ", "cd   ", "     "}, 1, 2, false},
      {"LF alone goes to column 0", "     ", 0, 3, "\nz", {"     ", "z    ", "     "}, 1, 1, false},
      {"BS blanks the cell to the left", "     ", 0, 0, "abc\b", {"ab   ", "     ", "     "}, 0, 2, false},
      {"BS at column 0 goes up to the last column",
       "    .",
       1,
       0,
       "\b",
       {"     ", "     ", "     "},
       0,
       4,
       false},
      {"BS never above row 0", "     ", 0, 0, "\bq", {"q    ", "     ", "     "}, 0, 1, false},
      {"last column wraps", "     ", 0, 3, "abc", {"   ab", "c    ", "     "}, 1, 1, false},
      {"scrolls at the bottom", "top  ", 2, 0, "xy\r\nz", {"     ", "xy   ", "z    "}, 2, 1, false},
      {"a full last row scrolls", "     ", 2, 0, "12345", {"     ", "12345", "     "}, 2, 0, false},
      {"cursor outside is pulled back", "     ", 9, 9, "k", {"     ", "    k", "     "}, 2, 0, false},
      {"BEL is not written", "     ", 0, 0, "a\ab", {"ab   ", "     ", "     "}, 0, 2, true},
  };
  for (const auto& c : cases) {
    Screen s(3, 5);
    s.put(0, 0, c.row0_before, console::kStandardColour);
    s.row = c.row;
    s.col = c.col;
    const bool bell = s.console_write(c.bytes);
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(s.row_text(r), c.rows[static_cast<std::size_t>(r)]) << c.name << " row " << r;
    }
    EXPECT_EQ(s.row, c.end_row) << c.name;
    EXPECT_EQ(s.col, c.end_col) << c.name;
    EXPECT_EQ(bell, c.bell) << c.name;
  }
}

TEST(ConsoleWrite, ScrollingMovesRowsUp) {
  Screen s(3, 4);
  s.console_write("aa\r\nbb\r\ncc\r\ndd");
  EXPECT_EQ(s.row_text(0), "bb  ");
  EXPECT_EQ(s.row_text(1), "cc  ");
  EXPECT_EQ(s.row_text(2), "dd  ");
  EXPECT_EQ(s.at(2, 3).attr, console::kStandardColour);
}

TEST(ScreenText, TrailingBlanksAndBlankRowsAtTheEndAreDropped) {
  Screen s(5, 10);
  s.put(0, 2, "ab  ", console::kStandardColour);
  s.put(2, 0, std::string("x\x1b[0m", 5), console::kFieldColour);
  EXPECT_EQ(console::screen_text(s), "  ab\n\nx?[0m\n");
  EXPECT_EQ(console::screen_text(Screen(4, 4)), "");
}

TEST(ScreenSize, TinyScreensStillWork) {
  Screen s(0, -5);
  EXPECT_EQ(s.rows(), 1);
  EXPECT_EQ(s.cols(), 1);
  s.row = 16;
  s.col = 53;
  s.devout("long text");
  s.console_write("\r\nmore text\b\b");
  EXPECT_EQ(s.row, 0);
}

}  // namespace
}  // namespace wos::test
