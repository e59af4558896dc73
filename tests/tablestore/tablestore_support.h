// Helpers for the table store tests: a scripted failure dialog, a fixture that runs each
// test in its own folder with every area closed afterwards, a setting of the index build
// memory, and builders for the bytes of table files.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "support/tables.h"
#include "tablestore/dbf.h"
#include "tablestore/ntx.h"
#include "tablestore/tablestore.h"
#include "values/failure.h"
#include "values/number.h"
#include "values/settings.h"

namespace wos::test {

// Answers failure dialogs from a script of choice names ("Retry", "Default", "Quit");
// when the script is empty it answers `fallback` if offered, else "Quit". Keeps every
// dialog it was shown.
class ScriptedDialog : public FailureDialog {
 public:
  struct Shown {
    std::vector<std::string> lines;
    std::vector<std::string> choices;
  };
  std::deque<std::string> script;
  std::string fallback = "Default";
  std::vector<Shown> shown;

  int choose(const std::vector<std::string>& lines, const std::vector<std::string>& choices) override {
    shown.push_back({lines, choices});
    std::string want = fallback;
    if (!script.empty()) {
      want = script.front();
      script.pop_front();
    }
    for (std::size_t i = 0; i < choices.size(); ++i)
      if (choices[i] == want) return static_cast<int>(i);
    return 0;  // Quit
  }
  const Shown& last() const { return shown.back(); }
  std::string last_message() const { return shown.empty() ? std::string() : shown.back().lines.at(0); }
};

class TableTest : public InScratchDir {
 protected:
  void SetUp() override {
    set_failure_dialog(&dialog_);
    set_report_sink([this](const std::string& s) { report_ += s; });
    settings() = Settings{};
  }
  void TearDown() override {
    dialog_.script.clear();
    dialog_.fallback = "Default";
    try {
      DBCLOSEALL();
    } catch (...) {
    }
    set_failure_dialog(nullptr);
    set_report_sink({});
  }

  // Creates a table from (name, type, width, decimals) rows through the structure table
  // "struct", as the stages do; leaves it open in the current area.
  using Def = Column;
  void create_table(const std::string& name, const std::vector<Def>& defs) {
    ASSERT_TRUE(test::create_table(name, defs, "struct"));
  }
  // The structure table "struct" with those rows, open in the current area.
  void make_structure(const std::vector<Def>& defs) { ASSERT_TRUE(test::make_structure("struct", defs)); }

  // Runs `step`, which must end the run (status 1) with the Write error of `file` and the
  // OS error `err`, its only choice Quit, as the only dialog shown.
  template <typename Step>
  void expect_write_error(Step&& step, const std::string& file, int err) {
    bool ended = false;
    try {
      step();
    } catch (const ProgramEnd& end) {
      ended = true;
      EXPECT_EQ(end.status, 1);
    }
    ASSERT_TRUE(ended) << "the write error offers only Quit";
    ASSERT_EQ(dialog_.shown.size(), 1u);
    EXPECT_EQ(dialog_.last_message(),
              dbf::make_failure(dbf::kWriteFailure, file, {}, dbf::os_code_of(err)).message());
    EXPECT_EQ(dialog_.last().choices, std::vector<std::string>{"Quit"});
  }

  ScriptedDialog dialog_;
  std::string report_;
};

// Sets the memory of index builds for as long as it lives.
class BuildMemory {
 public:
  explicit BuildMemory(std::size_t bytes) : before_(index_build_memory()) { set_index_build_memory(bytes); }
  ~BuildMemory() { set_index_build_memory(before_); }
  BuildMemory(const BuildMemory&) = delete;
  BuildMemory& operator=(const BuildMemory&) = delete;

 private:
  std::size_t before_;
};

inline std::string u16(unsigned v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
inline std::string u32(unsigned v) { return u16(v & 0xFFFF) + u16(v >> 16); }

// A table header with the date bytes zero (as read_table_masked gives them).
inline std::string header(unsigned char version, unsigned count, unsigned header_len, unsigned rec_len) {
  return std::string(1, static_cast<char>(version)) + std::string(3, '\0') + u32(count) + u16(header_len) +
         u16(rec_len) + std::string(20, '\0');
}

inline std::string descriptor(const std::string& name, char type, unsigned char width,
                              unsigned char decimals) {
  std::string d(32, '\0');
  d.replace(0, name.size(), name);
  d[11] = type;
  d[16] = static_cast<char>(width);
  d[17] = static_cast<char>(decimals);
  return d;
}

}  // namespace wos::test
