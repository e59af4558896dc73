// Progress: the line's text, how often it is drawn, that it is taken away before every
// key wait, and that a front end without a place for it costs nothing.
#include "console/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/frontend.h"
#include "console/state.h"
#include "console_fixture.h"

namespace wos {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(ProgressLine, Text) {
  const struct {
    const char* step;
    std::uint64_t done, total;
    ProgressUnit unit;
    std::uint64_t ms;
    const char* line;
  } cases[] = {
      {"Import: loading the lines", 24'100'000, 558'149'999, ProgressUnit::kBytes, 1500,
       "Import: loading the lines   24.1 of 558.1 MB  4%  0:01"},
      {"Pass", 412'350, 1'204'771, ProgressUnit::kLines, 7999,
       "Pass   412,350 of 1,204,771 lines  34%  0:07"},
      {"Step", 999, 1000, ProgressUnit::kRecords, 61'000, "Step   999 of 1,000 records  99%  1:01"},
      {"Step", 1200, 1000, ProgressUnit::kRecords, 0, "Step   1,200 of 1,000 records  100%  0:00"},
      {"No total", 5, 0, ProgressUnit::kRecords, 3'725'000, "No total   5 records  1:02:05"},
      {"Bytes", 0, 0, ProgressUnit::kBytes, 0, "Bytes   0.0 MB  0:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(console::progress_line(c.step, c.done, c.total, c.unit, c.ms), c.line) << c.step;
}

// A front end with a place for progress that notes what it is asked to do.
class Recorder : public console::Display {
 public:
  explicit Recorder(std::vector<std::string>* events) : events_(events) {}
  bool shows_progress() const override { return true; }
  void show_progress(std::string_view line) override { events_->push_back("show " + std::string(line)); }
  void hide_progress() override { events_->push_back("hide"); }
  void at_key_wait(const console::Screen&) override { events_->push_back("key wait"); }

 private:
  std::vector<std::string>* events_;
};

class Progress : public test::ConsoleTest {
 protected:
  void attach_recorder() {
    console::attach(25, 80, std::make_unique<Recorder>(&events), std::make_unique<test::ScriptedKeys>(&keys));
  }
  // Advances one at a time, as a stage does, until the front end was asked to show a line
  // (or two seconds passed); returns when that was.
  Clock::time_point advance_until_shown() {
    const Clock::time_point until = Clock::now() + milliseconds(2000);
    const std::size_t before = shows();
    while (shows() == before && Clock::now() < until) {
      progress_advance();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return Clock::now();
  }
  std::size_t shows() const {
    std::size_t n = 0;
    for (const std::string& e : events) n += e.starts_with("show ");
    return n;
  }

  std::vector<std::string> events;
};

TEST_F(Progress, DrawnAtMostFourTimesASecondAndTakenAwayBeforeEveryKeyWait) {
  attach_recorder();
  progress_begin("Step", 100'000, ProgressUnit::kRecords);
  advance_until_shown();
  const Clock::time_point first = Clock::now();
  ASSERT_EQ(shows(), 1u);
  EXPECT_TRUE(events.back().starts_with("show Step   ")) << events.back();
  const Clock::time_point second = advance_until_shown();
  ASSERT_EQ(shows(), 2u);
  EXPECT_GE(second - first, milliseconds(240));

  WAIT();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "hide");
  EXPECT_EQ(events.back(), "key wait");

  // The step goes on after the key wait; its end shows it complete; the next key wait
  // takes the line away again.
  advance_until_shown();
  progress_end();
  EXPECT_TRUE(events.back().starts_with("show Step   100,000 of 100,000 records  100%")) << events.back();
  events.clear();
  WAIT();
  EXPECT_EQ(events, (std::vector<std::string>{"hide", "key wait"}));
  // Nothing shown: nothing to take away.
  events.clear();
  WAIT();
  EXPECT_EQ(events, (std::vector<std::string>{"key wait"}));
}

TEST_F(Progress, AFrontEndWithoutAPlaceForItNeverLooksAtTheClock) {
  // The fixture's transcript display has no terminal for progress.
  progress_begin("Step", 10, ProgressUnit::kRecords);
  EXPECT_EQ(console::g_progress.next_check, UINT64_MAX);
  for (int i = 0; i < 1000; ++i) progress_advance();
  progress_end();
  WAIT();
  ASSERT_EQ(transcripts.size(), 1u);
  EXPECT_EQ(transcripts[0], "\nPress any key to continue...\n" + std::string(console::kTranscriptSeparator));
}

}  // namespace
}  // namespace wos
