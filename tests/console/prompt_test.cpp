// The one-character prompt at the default settings, key by key.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "console_fixture.h"

namespace wos::test {
namespace {

using namespace console;

// The question of the opening screen, then a field for `var` one column after it.
void show_question(Text& var) {
  CLS();
  DEVPOS(16, 1);
  DEVOUT("Do you wish to skip the database management? (Y/N) ");
  SETPOS(ROW(), COL() + 1);
  GET(var, "vyes");
}

TEST_F(ConsoleTest, FieldStandsOneColumnAfterTheQuestionInBlackOnGrey) {
  Text vyes = "N";
  show_question(vyes);
  EXPECT_EQ(scr().at(16, 53).ch, 'N');
  EXPECT_EQ(scr().at(16, 53).attr, kFieldColour);
  EXPECT_EQ(scr().at(16, 52).ch, ' ');
  EXPECT_EQ(scr().at(16, 52).attr, kStandardColour);
  EXPECT_EQ(scr().at(16, 1).ch, 'D');
  press({'y'});
  READMODAL();
  // The transcript at the wait shows the question with the field.
  ASSERT_EQ(transcripts.size(), 1u);
  EXPECT_NE(transcripts[0].find("\n Do you wish to skip the database management? (Y/N)  N\n"),
            std::string::npos);
  EXPECT_EQ(scr().at(16, 53).ch, 'y');
  EXPECT_EQ(scr().at(16, 53).attr, kFieldColour);
  EXPECT_EQ(ROW(), MAXROW() - 1);
  EXPECT_EQ(COL(), 0);
  EXPECT_TRUE(scr().cursor_visible);
}

struct PromptCase {
  const char* name;
  std::vector<int> keys;
  std::string expected;
  bool assigned;
  std::size_t waits;  // key waits until the input ended
};

TEST_F(ConsoleTest, PromptKeys) {
  const PromptCase cases[] = {
      {"y ends the input at once", {'y'}, "y", true, 1},
      {"Enter keeps N", {kEnter}, "N", false, 1},
      {"Del then Enter gives one blank", {kDel, kEnter}, " ", true, 2},
      {"Ctrl-Y deletes as Del", {ctrl('Y'), kEnter}, " ", true, 2},
      {"Esc keeps N", {kEsc}, "N", false, 1},
      {"Esc after Del keeps N", {kDel, kEsc}, "N", false, 2},
      {"Up does not end the input", {kUp, 'z'}, "z", true, 2},
      {"Tab does not end the input", {kTab, kEnter}, "N", false, 2},
      {"Shift-Tab, Down and Ctrl-Home do not end it", {kShiftTab, kDown, kCtrlHome, kEnter}, "N", false, 4},
      {"Del then Up assigns and reads again", {kDel, kUp, kEsc}, " ", true, 3},
      {"PgDn ends the input", {kPgDn}, "N", false, 1},
      {"PgUp after Del assigns", {kDel, kPgUp}, " ", true, 2},
      {"Ctrl-W ends the input", {ctrl('W')}, "N", false, 1},
      {"Ctrl-U takes back the Del", {kDel, ctrl('U'), kEnter}, "N", false, 3},
      {"Backspace at position 1 does nothing", {kBackspace, kEnter}, "N", false, 2},
      {"moves stay in the field", {kLeft, kRight, kHome, kEnd, kCtrlLeft, kCtrlRight, 'q'}, "q", true, 7},
      {"Ctrl-T and Ctrl-Backspace show nothing", {ctrl('T'), kCtrlBackspace, kEnter}, "N", false, 3},
      {"other keys are ignored", {ctrl('A'), ctrl('Q'), 'm'}, "m", true, 3},
      {"a high byte is printable", {0xE9}, "\xE9", true, 1},
  };
  for (const auto& c : cases) {
    SetUp();
    Text vyes = "N";
    show_question(vyes);
    keys.assign(c.keys.begin(), c.keys.end());
    keys.push_back(kEsc);  // would show up as an extra wait
    const bool assigned = READMODAL();
    EXPECT_EQ(vyes, c.expected) << c.name;
    EXPECT_EQ(assigned, c.assigned) << c.name;
    EXPECT_EQ(transcripts.size(), c.waits) << c.name;
    EXPECT_EQ(scr().at(16, 53).ch, static_cast<unsigned char>(c.expected[0])) << c.name;
    EXPECT_EQ(ROW(), MAXROW() - 1) << c.name;
    EXPECT_EQ(COL(), 0) << c.name;
  }
}

TEST_F(ConsoleTest, InsTogglesTheScoreboardAndInsertMode) {
  Text v = "N";
  show_question(v);
  press({kIns, kIns, kIns, 'a'});
  READMODAL();
  // Waits: before the first Ins, after it ("Ins"), after the second (blanks), after the third.
  ASSERT_EQ(transcripts.size(), 4u);
  EXPECT_EQ(transcripts[0].substr(0, transcripts[0].find('\n')), "");
  EXPECT_EQ(transcripts[1].substr(0, transcripts[1].find('\n')), std::string(60, ' ') + "Ins");
  EXPECT_EQ(transcripts[2].substr(0, transcripts[2].find('\n')), "");
  EXPECT_EQ(at(0, 60, 3), "Ins");
  EXPECT_EQ(scr().at(0, 60).attr, kStandardColour);
  EXPECT_TRUE(settings().insert_mode);
  // In insert mode the character goes in before the old one, which is cut off.
  EXPECT_EQ(v, "a");
}

TEST_F(ConsoleTest, RepeatedPromptShowsThePreviousAnswer) {
  Text v1 = " ";
  DEVPOS(11, 10);
  DEVOUT(" Retry? (Y/N) ");
  SETPOS(ROW(), COL() + 1);
  EXPECT_EQ(COL(), 25);
  GET(v1, "v1");
  press({'x'});
  READMODAL();
  DEVPOS(11, 10);
  DEVOUT(" Retry? (Y/N) ");
  SETPOS(ROW(), COL() + 1);
  GET(v1, "v1");
  EXPECT_EQ(scr().at(11, 25).ch, 'x');
  press({kEnter});
  EXPECT_FALSE(READMODAL());
  EXPECT_EQ(v1, "x");
}

TEST_F(ConsoleTest, ReadkillDiscardsPendingFields) {
  Text v = "N";
  GET(v, "v");
  READKILL();
  press({'y'});
  EXPECT_FALSE(READMODAL());  // nothing to read: no key is taken
  EXPECT_EQ(v, "N");
  EXPECT_EQ(keys.size(), 1u);
}

TEST_F(ConsoleTest, CtrlCAtAPromptEndsTheRunWithStatus130) {
  Text v = "N";
  GET(v, "v");
  press({kCancel});
  try {
    READMODAL();
    FAIL() << "no cancel";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.status, 130);
  }
  EXPECT_NE(report.find("\r\nCancelled at: "), std::string::npos);
  EXPECT_EQ(v, "N");
  READKILL();
}

TEST_F(ConsoleTest, CancelRequestedBeforeAWaitEndsTheRunThere) {
  request_cancel();
  try {
    WAIT();
    FAIL() << "no cancel";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.status, 130);
  }
  EXPECT_FALSE(cancel_requested());
}

// Batch keys from the bytes of a pipe that ends after `input`.
std::unique_ptr<KeySource> keys_from(const std::string& input) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);
  auto keys = make_batch_keys(fds[0]);
  return keys;
}

// The retry question of the import's opening, as the run asks it.
Text ask_retry(Text v1) {
  DEVPOS(10, 10);
  DEVOUT(" There is no file data.txt");
  DEVPOS(11, 10);
  DEVOUT(" Retry? (Y/N) ");
  SETPOS(ROW(), COL() + 1);
  GET(v1, "v1");
  READMODAL();
  return v1;
}

// Once the input has ended its Enter answers every wait, a question asked for the first
// time included; a question asked again with nothing left to answer it ends the run
// (status 1) instead of being answered for ever. Pauses are answered as before.
TEST_F(ConsoleTest, AQuestionAskedAgainAfterTheInputEndedEndsTheRun) {
  struct Case {
    const char* input;
    int answered;  // times the question is answered before the run ends
  } const cases[] = {{"", 1}, {"y", 1}, {"yy", 2}, {"y\n", 2}, {"\r\n", 1}};
  for (const Case& c : cases) {
    attach(25, 80, make_transcript_display([](std::string_view) {}), keys_from(c.input));
    int answered = 0;
    int status = -1;
    try {
      for (int i = 0; i < 10; ++i) {
        ask_retry(" ");
        ++answered;
      }
    } catch (const ProgramEnd& e) {
      status = e.status;
    }
    EXPECT_EQ(status, 1) << c.input;
    EXPECT_EQ(answered, c.answered) << c.input;
  }
  // A new question, and pauses, still take the end of the input as Enter.
  attach(25, 80, make_transcript_display([](std::string_view) {}), keys_from(""));
  EXPECT_EQ(ask_retry(" "), " ");
  Text vyes = "N";
  show_question(vyes);
  READMODAL();
  EXPECT_EQ(vyes, "N");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WAIT(), std::string(1, '\0'));
}

}  // namespace
}  // namespace wos::test
