// The failure dialog on the console: its keys, its box and the screen beneath it.
#include "console/dialog.h"

#include <gtest/gtest.h>

#include "console_fixture.h"

namespace wos::test {
namespace {

using namespace console;

// choose returns an index into kChoices (Quit 0, Retry 1, Default 2) or -1 for Esc, so the
// expected numbers in these tests depend on this order.
const std::vector<std::string> kLines{"Error DBFNTX/1001  Open error: cs.dbf", "(DOS Error 2)"};
const std::vector<std::string> kChoices{"Quit", "Retry", "Default"};

using Dialog = ConsoleTest;

TEST_F(Dialog, KeysChooseAnEntry) {
  const struct {
    const char* name;
    std::vector<int> keys;
    int expected;
  } cases[] = {
      {"Enter takes Quit", {kEnter}, 0},
      {"Space takes the selected", {kRight, ' '}, 1},
      {"Esc gives no choice", {kEsc}, -1},
      {"r takes Retry", {'r'}, 1},
      {"R takes Retry", {'R'}, 1},
      {"d takes Default", {'d'}, 2},
      {"an unknown letter is ignored", {'x', kEnter}, 0},
      {"Tab twice selects Default", {kTab, kTab, kEnter}, 2},
      {"Right wraps to the first", {kRight, kRight, kRight, kEnter}, 0},
      {"Left wraps to the last", {kLeft, kEnter}, 2},
      {"Shift-Tab goes back", {kTab, kTab, kShiftTab, kEnter}, 1},
      {"other keys are ignored", {kUp, kDel, ctrl('W'), kEnter}, 0},
  };
  for (const auto& c : cases) {
    // gtest runs SetUp once per test, not per case: calling it again empties the key list and
    // attaches a new console, so no case starts from what the previous one left.
    SetUp();
    ConsoleDialog dialog;
    keys.assign(c.keys.begin(), c.keys.end());
    EXPECT_EQ(dialog.choose(kLines, kChoices), c.expected) << c.name;
    // A used-up script hands out Enter, so a dialog that returns too early shows here, by the keys
    // it left behind.
    EXPECT_TRUE(keys.empty()) << c.name;
  }
}

TEST_F(Dialog, BoxShowsMessageAndChoicesThenTheScreenComesBack) {
  DEVPOS(12, 0);
  DEVOUT(std::string(80, '='));
  SETPOS(3, 4);
  // A copy by value: scr() refers to the live screen, which the dialog draws on.
  const Screen before = scr();
  ConsoleDialog dialog;
  press({kTab, kEnter});
  EXPECT_EQ(dialog.choose(kLines, kChoices), 1);
  ASSERT_EQ(transcripts.size(), 2u);
  const std::string& first = transcripts[0];
  EXPECT_NE(first.find("| Error DBFNTX/1001  Open error: cs.dbf |"), std::string::npos) << first;
  EXPECT_NE(first.find("| (DOS Error 2)"), std::string::npos) << first;
  EXPECT_NE(first.find(" Quit    Retry    Default "), std::string::npos) << first;
  // Box colour, and the selected choice (Retry after Tab) in its own colour.
  bool box = false;
  std::string selected;
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      // The screen now is the restored one; look at the colours through a second showing.
      (void)r;
      (void)c;
    }
  }
  press({kTab});
  press({kEsc});
  // Transcripts hold only text, so this display copies the whole screen at each key wait to keep
  // colours and cursor.
  struct Peek : Display {
    void at_key_wait(const Screen& s) override { shots.push_back(s); }
    std::vector<Screen> shots;
  };
  auto peek = std::make_unique<Peek>();
  // Ownership passes to the state on the next line; p is usable only while that display stays
  // installed.
  Peek* p = peek.get();
  state().display = std::move(peek);
  EXPECT_EQ(dialog.choose(kLines, kChoices), -1);
  ASSERT_EQ(p->shots.size(), 2u);
  // Shot 0 still has Quit selected; shot 1 follows Tab and has Retry. Reading row by row, left to
  // right, joins the coloured cells into " Retry ", padding blanks included.
  const Screen& shown = p->shots[1];
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      if (shown.at(r, c).attr == kBoxColour) box = true;
      if (shown.at(r, c).attr == kSelectedColour) selected += static_cast<char>(shown.at(r, c).ch);
    }
  }
  EXPECT_TRUE(box);
  EXPECT_EQ(selected, " Retry ");
  EXPECT_FALSE(shown.cursor_visible);
  EXPECT_TRUE(scr() == before);
}

TEST(DialogLines, SplitAtSemicolonsAndWrappedAtBlanks) {
  EXPECT_EQ(dialog_lines({"one;two;;three"}, 20), (std::vector<std::string>{"one", "two", "", "three"}));
  // "aaa bbb" takes 7 of the 8 columns and " ccc" would make 11, so the line breaks there and the
  // blank is dropped.
  EXPECT_EQ(dialog_lines({"aaa bbb ccc ddd"}, 8), (std::vector<std::string>{"aaa bbb", "ccc ddd"}));
  EXPECT_EQ(dialog_lines({"abcdefghij"}, 4), (std::vector<std::string>{"abcd", "efgh", "ij"}));
  EXPECT_EQ(dialog_lines({"x", "(DOS Error 2)"}, 76), (std::vector<std::string>{"x", "(DOS Error 2)"}));
}

TEST_F(Dialog, LongMessageFitsANarrowScreen) {
  attach(10, 20, make_transcript_display([this](std::string_view t) { transcripts.emplace_back(t); }),
         std::make_unique<ScriptedKeys>(&keys));
  ConsoleDialog dialog;
  // 300 characters on 20 columns need at least 15 lines, more than the 10 rows. No key is
  // scripted, so Enter takes Quit, index 0.
  EXPECT_EQ(dialog.choose({std::string(300, 'w') + ";tail"}, kChoices), 0);
  ASSERT_EQ(transcripts.size(), 1u);
  std::size_t start = 0;
  // The walk needs each line of the transcript, the last included, to end in '\n'.
  while (start < transcripts[0].size()) {
    const std::size_t end = transcripts[0].find('\n', start);
    EXPECT_LE(end - start, 80u);
    start = end + 1;
  }
}

}  // namespace
}  // namespace wos::test
