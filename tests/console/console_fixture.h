// A console on a scripted front end: keys come from a list (Enter once it is used up),
// every key wait appends the transcript of the screen to `transcripts`, and the failure
// report is captured.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/frontend.h"
#include "console/keys.h"
#include "console/lineout.h"
#include "console/state.h"
#include "support/scratch.h"
#include "values/failure.h"
#include "values/number.h"
#include "values/settings.h"

namespace wos::test {

class ScriptedKeys : public console::KeySource {
 public:
  explicit ScriptedKeys(std::deque<int>* keys) : keys_(keys) {}
  int read_key() override {
    if (keys_->empty()) return console::kEnter;
    const int k = keys_->front();
    keys_->pop_front();
    return k;
  }

 private:
  std::deque<int>* keys_;
};

class ConsoleTest : public InScratchDir {
 protected:
  void SetUp() override {
    keys.clear();
    transcripts.clear();
    report.clear();
    console::close_redirection_files(false);
    settings() = Settings{};
    set_decimals_setting(2);
    READKILL();
    console::attach(
        25, 80, console::make_transcript_display([this](std::string_view t) { transcripts.emplace_back(t); }),
        std::make_unique<ScriptedKeys>(&keys));
    set_report_sink([this](const std::string& s) { report += s; });
  }
  void TearDown() override {
    console::close_redirection_files(false);
    set_report_sink({});
    set_failure_dialog(nullptr);
  }

  void press(std::initializer_list<int> ks) { keys.insert(keys.end(), ks); }
  const console::Screen& scr() { return console::screen(); }
  // The characters of `row` from `col` on, `n` of them.
  std::string at(int row, int col, int n) {
    return scr().row_text(row).substr(static_cast<std::size_t>(col), static_cast<std::size_t>(n));
  }

  std::deque<int> keys;
  std::vector<std::string> transcripts;
  std::string report;
};

}  // namespace wos::test
