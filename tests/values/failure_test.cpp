// Failure records, the handler's decisions with a scripted dialog, the Quit report, the
// routine path, end hooks and cancellation.
#include "values/failure.h"

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace wos {
namespace {

// Answers from a script; records what it was shown. Out of script it answers Quit.
class ScriptedDialog : public FailureDialog {
 public:
  explicit ScriptedDialog(std::deque<int> script) : script_(std::move(script)) {}
  int choose(const std::vector<std::string>& lines, const std::vector<std::string>& choices) override {
    ++shown;
    last_lines = lines;
    last_choices = choices;
    if (script_.empty()) return 0;
    const int r = script_.front();
    script_.pop_front();
    return r;
  }
  int shown = 0;
  std::vector<std::string> last_lines;
  std::vector<std::string> last_choices;

 private:
  std::deque<int> script_;
};

// Installs the dialog and captures the report for one test; restores both afterwards.
class Handler : public ::testing::Test {
 protected:
  void SetUp() override {
    set_report_sink([this](const std::string& s) { report += s; });
    reset_neterr();
  }
  void TearDown() override {
    set_failure_dialog(nullptr);
    set_report_sink(nullptr);
    reset_neterr();
  }
  std::string report;
};

Failure open_error(const std::string& file, int os_code) {
  Failure f;
  f.generic_code = kOpenError;
  f.subsystem = "DBFNTX";
  f.subcode = 1001;
  f.file_name = file;
  f.os_code = os_code;
  f.can_retry = true;
  f.can_default = true;
  return f;
}

TEST(FailureRecord, MessageAndOsText) {
  const Failure f = open_error("cs.dbf", 2);
  EXPECT_EQ(f.message(), "Error DBFNTX/1001  Open error: cs.dbf");
  EXPECT_EQ(f.os_text(), "(DOS Error 2)");

  Failure w;
  w.generic_code = kWorkareaNotInUse;
  w.subsystem = "DBCMD";
  w.subcode = 2001;
  w.operation = "DBSKIP";
  EXPECT_EQ(w.message(), "Error DBCMD/2001  Workarea not in use: DBSKIP");
  EXPECT_EQ(w.os_text(), "");

  w.warning = true;
  w.file_name = "au.dbf";  // the file name wins over the operation
  EXPECT_EQ(w.message(), "Warning DBCMD/2001  Workarea not in use: au.dbf");

  Failure own;
  own.generic_code = kOther;
  own.description = "Exclusive required";
  own.subsystem = "DBCMD";
  own.subcode = 2014;
  EXPECT_EQ(own.message(), "Error DBCMD/2014  Exclusive required");
}

TEST(FailureRecord, GenericDescriptions) {
  const std::pair<int, const char*> table[] = {
      {1, "Argument error"},
      {5, "Zero divisor"},
      {14, "Variable does not exist"},
      {20, "Create error"},
      {21, "Open error"},
      {23, "Read error"},
      {24, "Write error"},
      {32, "Corruption detected"},
      {33, "Data type error"},
      {34, "Data width error"},
      {35, "Workarea not in use"},
      {0, ""},
      {999, ""},
  };
  for (const auto& [code, text] : table) EXPECT_STREQ(generic_description(code), text) << code;
}

TEST_F(Handler, ZeroDivisorIsSubstitutedWithoutDialog) {
  ScriptedDialog dialog({});
  set_failure_dialog(&dialog);
  Failure f;
  f.generic_code = kZeroDivisor;
  f.subsystem = "BASE";
  f.subcode = 1340;
  f.operation = "/";
  f.can_substitute = true;
  const Outcome o = raise_failure(f);
  EXPECT_EQ(o.answer, Answer::kSubstitute);
  EXPECT_TRUE(o.substitute.is_integer);
  EXPECT_EQ(o.substitute.i, 0);
  EXPECT_EQ(o.substitute.width, 10);
  EXPECT_EQ(dialog.shown, 0);
  EXPECT_EQ(report, "");
}

TEST_F(Handler, FileInUseFailsTheOpenQuietly) {
  ScriptedDialog dialog({});
  set_failure_dialog(&dialog);
  EXPECT_FALSE(NETERR());
  const Outcome o = raise_failure(open_error("core.dbf", 32));
  EXPECT_EQ(o.answer, Answer::kDefault);
  EXPECT_TRUE(NETERR());
  EXPECT_EQ(dialog.shown, 0);
  // The flag stays set.
  Failure divisor;
  divisor.generic_code = kZeroDivisor;
  divisor.can_substitute = true;
  raise_failure(divisor);
  EXPECT_TRUE(NETERR());
}

TEST_F(Handler, FileInUseWithoutDefaultAsks) {
  ScriptedDialog dialog({1});
  set_failure_dialog(&dialog);
  Failure f = open_error("core.dbf", 32);
  f.can_default = false;
  EXPECT_EQ(raise_failure(f).answer, Answer::kRetry);
  EXPECT_FALSE(NETERR());
  EXPECT_EQ(dialog.last_choices, (std::vector<std::string>{"Quit", "Retry"}));
}

TEST_F(Handler, DialogShowsMessageOsTextAndChoices) {
  struct Case {
    const char* what;
    bool can_retry;
    bool can_default;
    int os_code;
    std::deque<int> script;
    std::vector<std::string> choices;
    Answer answer;
    int shown;
  } const cases[] = {
      {"retry", true, true, 2, {1}, {"Quit", "Retry", "Default"}, Answer::kRetry, 1},
      {"default", true, true, 2, {2}, {"Quit", "Retry", "Default"}, Answer::kDefault, 1},
      {"Esc shows it again", true, true, 2, {-1, -1, 1}, {"Quit", "Retry", "Default"}, Answer::kRetry, 3},
      {"no entry of that number", true, true, 2, {7, 2}, {"Quit", "Retry", "Default"}, Answer::kDefault, 2},
      {"default only", false, true, 0, {1}, {"Quit", "Default"}, Answer::kDefault, 1},
  };
  for (const auto& c : cases) {
    ScriptedDialog dialog(c.script);
    set_failure_dialog(&dialog);
    Failure f = open_error("cs.dbf", c.os_code);
    f.can_retry = c.can_retry;
    f.can_default = c.can_default;
    EXPECT_EQ(raise_failure(f).answer, c.answer) << c.what;
    EXPECT_EQ(dialog.shown, c.shown) << c.what;
    EXPECT_EQ(dialog.last_choices, c.choices) << c.what;
    std::vector<std::string> lines{"Error DBFNTX/1001  Open error: cs.dbf"};
    if (c.os_code != 0) lines.emplace_back("(DOS Error 2)");
    EXPECT_EQ(dialog.last_lines, lines) << c.what;
  }
  EXPECT_EQ(report, "");
}

TEST_F(Handler, QuitWritesTheReportAndEndsWithStatusOne) {
  ScriptedDialog dialog({-1, 0});
  set_failure_dialog(&dialog);
  int status = -1;
  {
    WOS_ROUTINE("MAIN");
    const int main_line = __LINE__ - 1;
    try {
      RoutineScope inner("COS_ISI", 12);
      raise_failure(open_error("cs.dbf", 2));
      ADD_FAILURE() << "Quit returned";
    } catch (const ProgramEnd& e) {
      status = e.status;
    }
    EXPECT_EQ(report,
              "\r\nError DBFNTX/1001  Open error: cs.dbf (DOS Error 2)"
              "\r\nCalled from COS_ISI(12)  "
              "\r\nCalled from MAIN(" +
                  std::to_string(main_line) + ")  ");
    // The inner scope was left while the program end unwound.
    ASSERT_EQ(routine_path().size(), 1u);
    EXPECT_STREQ(routine_path()[0].name, "MAIN");
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(dialog.shown, 2);
  EXPECT_TRUE(routine_path().empty());
}

TEST_F(Handler, WithoutDialogEveryFailureQuits) {
  Failure f;
  f.generic_code = kWorkareaNotInUse;
  f.subsystem = "DBCMD";
  f.subcode = 2001;
  f.operation = "DBGOTOP";
  f.can_retry = true;
  EXPECT_THROW(raise_failure(f), ProgramEnd);
  // OS code 0: no OS text in the report; no routine, no "Called from" line.
  EXPECT_EQ(report, "\r\nError DBCMD/2001  Workarea not in use: DBGOTOP");
}

TEST_F(Handler, ZeroDivisorThatCannotSubstituteAsks) {
  ScriptedDialog dialog({0});
  set_failure_dialog(&dialog);
  Failure f;
  f.generic_code = kZeroDivisor;
  f.subsystem = "BASE";
  f.subcode = 1340;
  f.operation = "/";
  EXPECT_THROW(raise_failure(f), ProgramEnd);
  EXPECT_EQ(dialog.last_lines, std::vector<std::string>{"Error BASE/1340  Zero divisor: /"});
  EXPECT_EQ(dialog.last_choices, std::vector<std::string>{"Quit"});
}

TEST(RoutinePath, InnermostFirst) {
  EXPECT_TRUE(routine_path().empty());
  RoutineScope a("MAIN", 3);
  {
    RoutineScope b("ISI", 7);
    RoutineScope c("CSAU", 9);
    const auto path = routine_path();
    ASSERT_EQ(path.size(), 3u);
    EXPECT_STREQ(path[0].name, "CSAU");
    EXPECT_EQ(path[0].position, 9);
    EXPECT_STREQ(path[2].name, "MAIN");
  }
  ASSERT_EQ(routine_path().size(), 1u);
}

TEST(EndHooks, RunOnceInReverseOrderEvenWhenOneFails) {
  std::string order;
  add_end_hook([&] { order += "tables "; });
  add_end_hook([&] { throw ProgramEnd{1}; });
  add_end_hook([&] { order += "console "; });
  try {
    run_end_hooks();
    ADD_FAILURE() << "the failing hook's end was lost";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(order, "console tables ");
  run_end_hooks();
  EXPECT_EQ(order, "console tables ");
}

class Cancel : public Handler {};

void on_interrupt(int) { request_cancel(); }

TEST_F(Cancel, CheckEndsWithStatus130AndThePath) {
  check_cancel();  // nothing requested: returns
  EXPECT_FALSE(cancel_requested());

  // Requested from a signal handler.
  const auto previous = std::signal(SIGINT, on_interrupt);
  std::raise(SIGINT);
  std::signal(SIGINT, previous);
  EXPECT_TRUE(cancel_requested());

  RoutineScope outer("MAIN", 3);
  RoutineScope inner("COS_ISI", 12);
  try {
    check_cancel();
    ADD_FAILURE() << "check_cancel returned";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.status, 130);
  }
  EXPECT_EQ(report, "\r\nCancelled at: COS_ISI(12) < MAIN(3)\r\n");
  EXPECT_FALSE(cancel_requested());
}

// Failures other threads found are raised at the checks in the order found, one each time:
// one answered with Default lets the next come, none is lost behind it.
TEST_F(Handler, FailuresFoundElsewhereAreRaisedInTurnAtTheChecks) {
  class DefaultWhenOffered : public FailureDialog {
   public:
    int choose(const std::vector<std::string>& lines, const std::vector<std::string>& choices) override {
      shown.push_back(lines.empty() ? "" : lines[0]);
      for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i] == "Default") return static_cast<int>(i);
      return 0;
    }
    std::vector<std::string> shown;
  } dialog;
  set_failure_dialog(&dialog);
  Failure quit_only = open_error("second.dbf", 112);
  quit_only.can_retry = quit_only.can_default = false;
  std::thread([&] {
    raise_at_next_check(open_error("first.txt", 112));
    raise_at_next_check(quit_only);
  }).join();
  check_cancel();  // the first, answered with Default
  ASSERT_EQ(dialog.shown.size(), 1u);
  EXPECT_NE(dialog.shown[0].find("first.txt"), std::string::npos) << dialog.shown[0];
  try {
    check_cancel();
    ADD_FAILURE() << "the second failure was not raised";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.status, 1);
  }
  ASSERT_EQ(dialog.shown.size(), 2u);
  EXPECT_NE(dialog.shown[1].find("second.dbf"), std::string::npos) << dialog.shown[1];
  check_cancel();  // nothing is left
  EXPECT_EQ(dialog.shown.size(), 2u);
}

}  // namespace
}  // namespace wos
