// Input normalisation: data.txt -> data2.txt, byte for byte, on small written inputs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "import/import.h"
#include "support/scratch.h"
#include "values/failure.h"
#include "values/text.h"

namespace wos {
namespace {

using test::read_file;
using test::write_file;

// A line of n distinct-looking characters (A..Z repeating), so a shifted byte shows.
std::string chars(std::size_t n, std::size_t from = 0) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('A' + (from + i) % 26);
  return s;
}
std::string blanks(std::size_t n) { return std::string(n, ' '); }

const std::string kBreak = "|||\r\n   ";                      // after a block without LF
const std::string kEmptyLastBlock = blanks(100) + "|||\r\n";  // a final read of 0 bytes

std::string normalise(const std::string& input) {
  write_file("data.txt", input);
  normalise_input();
  return read_file("data2.txt");
}

struct Case {
  const char* name;
  std::string input;
  std::string expected;
};
// Test names say enough; the bytes themselves would fill the log.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class NormaliseCases : public test::InScratchDir, public ::testing::WithParamInterface<Case> {};

TEST_P(NormaliseCases, GivesTheseBytes) { EXPECT_EQ(normalise(GetParam().input), GetParam().expected); }

const std::string kL = chars(200);  // the long line the cases cut pieces from
std::string L(std::size_t n) { return kL.substr(0, n); }
std::string L(std::size_t from, std::size_t n) { return kL.substr(from, n); }

std::vector<Case> cases() {
  return {
      {"Empty", "", kEmptyLastBlock},
      {"Exactly100EndingInLF", L(99) + "\n", L(99) + "\r\n" + kEmptyLastBlock},
      {"Exactly200TwoLines", L(99) + "\n" + chars(99, 5) + "\n",
       L(99) + "\r\n" + chars(99, 5) + "\r\n" + kEmptyLastBlock},
      {"Exactly200OneLine", L(199) + "\n", L(100) + kBreak + L(100, 99) + "\r\n" + kEmptyLastBlock},

      // Lines starting at a block boundary (the first line of the file).
      {"Line98AtBoundary", L(98) + "\nER\n", L(98) + "\r\nER\r\n"},
      {"Line99AtBoundary", L(99) + "\nER\n", L(99) + "\r\nER\r\n"},
      {"Line100AtBoundary", L(100) + "\nER\n", L(100) + kBreak + "\r\nER\r\n"},
      {"Line101AtBoundary", L(101) + "\nER\n", L(100) + kBreak + L(100, 1) + "\r\nER\r\n"},
      {"Line199AtBoundary", L(199) + "\nER\n", L(100) + kBreak + L(100, 99) + "\r\nER\r\n"},
      {"Line200AtBoundary", L(200) + "\nER\n", L(100) + kBreak + L(100, 100) + kBreak + "\r\nER\r\n"},

      // The same lines starting two bytes into a block.
      {"Line98OffBoundary", "X\n" + L(98) + "\nER\n", "X\r\n" + L(98) + "\r\nER\r\n"},
      {"Line99OffBoundary", "X\n" + L(99) + "\nER\n", "X\r\n" + L(99) + "\r\nER\r\n"},
      {"Line100OffBoundary", "X\n" + L(100) + "\nER\n", "X\r\n" + L(100) + "\r\nER\r\n"},
      {"Line101OffBoundary", "X\n" + L(101) + "\nER\n", "X\r\n" + L(101) + "\r\nER\r\n"},
      {"Line199OffBoundary", "X\n" + L(199) + "\nER\n", "X\r\n" + L(198) + kBreak + L(198, 1) + "\r\nER\r\n"},
      {"Line200OffBoundary", "X\n" + L(200) + "\nER\n", "X\r\n" + L(198) + kBreak + L(198, 2) + "\r\nER\r\n"},

      // CR LF line ends.
      {"CrLfKept", "PT J\r\nAU Smith, J\r\nER\r\n\r\nEF\r\n", "PT J\r\nAU Smith, J\r\nER\r\n\r\nEF\r\n"},
      {"LfOnlyGivesTheSame", "PT J\nAU Smith, J\nER\n\nEF\n", "PT J\r\nAU Smith, J\r\nER\r\n\r\nEF\r\n"},
      // The CR ends block 1 and is cut; the LF starting block 2 becomes the line end.
      {"CrLfSplitAcrossBlocks", "X\r\n" + L(96) + "\r\nER\r\n", "X\r\n" + L(96) + "\r\nER\r\n"},
      // A 99-byte line whose CR ends the first block: the CR is dropped, the piece is
      // marked, and the LF gives an empty continuation line.
      {"Line99WithCrLfAtBoundary", L(99) + "\r\nER\r\n", L(99) + kBreak + "\r\nER\r\n"},
      {"LoneCrAtBlockEndDropped", "X\n" + L(97) + "\r" + "b\n", "X\r\n" + L(97) + "b\r\n"},
      {"LoneCrInsideKept", "a\rb\n", "a\rb\r\n"},
      {"CrCrCrLf", "a\r\r\r\n", "a\r\r\n"},

      // Bytes 255 and 254 are removed and the rest moves up.
      {"Bytes255And254Removed",
       "\xFF\xFEPT J\n\xFE"
       "AU X\xFF\n",
       "PT J\r\nAU X\r\n"},
      // The block lost a byte, so its final CR is not cut: CR CR LF results.
      {"CrKeptAfterRemoval", "X\n\xFF" + L(96) + "\r" + "\nER\n", "X\r\n" + L(96) + "\r\r\nER\r\n"},
      {"CrKeptAfterRemovalNoLf", "\xFF" + L(98) + "\r" + "\nER\n", L(98) + "\r" + kBreak + "\r\nER\r\n"},

      // The end of the input.
      {"TrailingBlanksDropped", "PT J\nEF\n    ", "PT J\r\nEF\r\n"},
      {"MissingFinalLineEnd", "PT J\nEF", "PT J\r\nEF"},
      {"LastBlockWithoutLf", L(150), L(100) + kBreak + L(100, 50) + blanks(50) + "|||\r\n"},
      {"ShortFileWithoutLf", "EF   ", "EF" + blanks(98) + "|||\r\n"},
      {"BlankOnlyLines", "   \n   \n", "   \r\n   \r\n"},
      {"NulBytesKept", std::string("A\0B\n", 4), std::string("A\0B\r\n", 5)},

      // A glued first line is read as the lines it stands for, ended as it is.
      {"GluedFirstLine", "FN ISI Export Format VR 1.0 PT J\nAU X\n",
       "FN ISI Export Format\r\nVR 1.0\r\nPT J\r\nAU X\r\n"},
      {"GluedFirstLineCrLfBom",
       "\xEF\xBB\xBF"
       "FN ISI Export Format VR 1.0 PT J\r\nAU X\r\n",
       "\xEF\xBB\xBF"
       "FN ISI Export Format\r\nVR 1.0\r\nPT J\r\nAU X\r\n"},
      {"GluedFirstLineWithoutVr", "FN x PT J\nER\n", "FN x\r\nPT J\r\nER\r\n"},
      {"GluedFirstLineAlone", "FN x VR 1.0 PT J", "FN x\r\nVR 1.0\r\nPT J"},
      {"GluedLineNotFirst", "FN x\nFN x VR 1.0 PT J\n", "FN x\r\nFN x VR 1.0 PT J\r\n"},
      {"FirstLineWithoutPt", "FN x VR 1.0\nPT J\n", "FN x VR 1.0\r\nPT J\r\n"},
  };
}

INSTANTIATE_TEST_SUITE_P(Import1, NormaliseCases, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

class Normalise : public test::InScratchDir {};

// Many short lines spread over several of the reader's and writer's chunks: only the line
// ends change.
TEST_F(Normalise, LargeInputOfShortLinesOnlyGetsCrLf) {
  std::string input, expected;
  for (int i = 0; input.size() < 3'000'000; ++i) {
    const std::string line = chars(static_cast<std::size_t>(i % 99), static_cast<std::size_t>(i));
    input += line + "\n";
    expected += line + "\r\n";
  }
  if (input.size() % 100 == 0) {  // keep the final read short of a whole block
    input += "EF\n";
    expected += "EF\r\n";
  }
  EXPECT_EQ(normalise(input), expected);
}

// One line of two million bytes: a break after every block, across chunk boundaries.
TEST_F(Normalise, GiantLineIsBrokenAfterEveryBlock) {
  std::string input;
  for (int i = 0; i < 20000; ++i) input += L(100);
  input += L(50) + "\n";
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected += L(100) + kBreak;
  expected += L(50) + "\r\n";
  EXPECT_EQ(normalise(input), expected);
}

// The steps exactly as written, block by block, with the text functions: the oracle for
// random inputs made of the bytes the steps care about.
std::string normalise_by_the_steps(const std::string& input) {
  std::string result;
  for (std::size_t at = 0;; at += 100) {
    const std::size_t n = at < input.size() ? std::min<std::size_t>(100, input.size() - at) : 0;
    std::string buffer = blanks(100);
    buffer.replace(0, n, input, at, n);
    buffer = STRTRAN(STRTRAN(buffer, "\xFF", ""), "\xFE", "");
    if (buffer.size() == 100 && buffer[99] == '\r') buffer = SUBSTR(buffer, 1, 99);
    buffer = STRTRAN(buffer, "\n", "\r\n");
    buffer = STRTRAN(buffer, "\r\r", "\r");
    if (buffer.find('\n') == std::string::npos) buffer += "|||\r\n   ";
    if (n < 100) return result + TRIM(buffer);
    result += buffer;
  }
}

TEST_F(Normalise, RandomInputsFollowTheSteps) {
  std::mt19937 random(5);
  const char alphabet[] = {'a', 'b', ' ', '\r', '\n', '\r', '\n', '\xFF', '\xFE', '|'};
  for (int round = 0; round < 300; ++round) {
    std::string input;
    const std::size_t length = random() % 1200;
    // Rounds of plain text with LF or CR LF line ends, and rounds with awkward bytes.
    const bool awkward = round % 3 == 2;
    for (std::size_t i = 0; i < length; ++i) {
      if (awkward && random() % 4 == 0)
        input += alphabet[random() % sizeof(alphabet)];
      else
        input += random() % 30 == 0 ? '\n' : 'x';
    }
    if (round % 3 == 0) input = STRTRAN(input, "\n", "\r\n");
    ASSERT_EQ(normalise(input), normalise_by_the_steps(input)) << "round " << round;
  }
}

// A glued first line gives exactly the bytes of the download with its header on lines of
// their own, also where the lines that follow are broken (the blocks then start two bytes
// later); a first line too long to be a glued one goes by the steps as it stands.
TEST_F(Normalise, GluedFirstLineGivesTheBytesOfItsLines) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string records = "AU X\n" + L(150) + "\n" + L(199) + "\nER\n" + L(97) + "\r\n";
  // (glued download, the same download with the header on three lines)
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"FN ISI Export Format VR 1.0 PT J\n" + records, "FN ISI Export Format\nVR 1.0\nPT J\n" + records},
      {bom + "FN ISI Export Format VR 1.0 PT J\r\n" + STRTRAN(records, "\n", "\r\n"),
       bom + "FN ISI Export Format\r\nVR 1.0\r\nPT J\r\n" + STRTRAN(records, "\n", "\r\n")},
      {"FN " + chars(10000) + " VR 1.0 PT J\r\n" + records,
       "FN " + chars(10000) + "\r\nVR 1.0\r\nPT J\r\n" + records},
  };
  for (const auto& [glued, lines] : cases) {
    const std::string expected = normalise(lines);
    EXPECT_EQ(normalise(glued), expected) << glued.substr(0, 40);
  }
  const std::string too_long = "FN " + chars(70000) + " VR 1.0 PT J\n" + records;
  EXPECT_EQ(normalise(too_long), normalise_by_the_steps(too_long));
}

TEST_F(Normalise, ReplacesAnEarlierData2) {
  write_file("data2.txt", std::string(5000, 'z'));
  EXPECT_EQ(normalise("PT J\n"), "PT J\r\n");
}

// A scripted failure dialog: answers with the named choice and records what it showed.
class ScriptedDialog : public FailureDialog {
 public:
  explicit ScriptedDialog(std::string answer) : answer_(std::move(answer)) {}
  int choose(const std::vector<std::string>& lines, const std::vector<std::string>& choices) override {
    shown.push_back({lines, choices});
    for (std::size_t i = 0; i < choices.size(); ++i)
      if (choices[i] == answer_) return static_cast<int>(i);
    return 0;
  }
  struct Shown {
    std::vector<std::string> lines;
    std::vector<std::string> choices;
  };
  std::vector<Shown> shown;

 private:
  std::string answer_;
};

// A write that does not go through (here: the file-size limit) is reported once as a
// write error on data2.txt; "Default" goes on and the stage ends normally.
TEST_F(Normalise, ShortWriteRaisesWriteErrorAndDefaultGoesOn) {
  ScriptedDialog dialog("Default");
  set_failure_dialog(&dialog);
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto* old_handler = signal(SIGXFSZ, SIG_IGN);
  std::string input;
  for (int i = 0; i < 50000; ++i) input += "AU Smith, J\n";
  write_file("data.txt", input);
  struct rlimit small = old_limit;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

  EXPECT_NO_THROW(normalise_input());

  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  set_failure_dialog(nullptr);

  ASSERT_EQ(dialog.shown.size(), 1u);
  ASSERT_FALSE(dialog.shown[0].lines.empty());
  EXPECT_NE(dialog.shown[0].lines[0].find("Write error: data2.txt"), std::string::npos)
      << dialog.shown[0].lines[0];
  EXPECT_EQ(dialog.shown[0].choices, (std::vector<std::string>{"Quit", "Default"}));
  EXPECT_LE(read_file("data2.txt").size(), 4096u);
}

// An input that cannot be opened is reported; "Default" goes on with it read as empty.
TEST_F(Normalise, MissingInputIsReportedAndDefaultReadsItAsEmpty) {
  ScriptedDialog dialog("Default");
  set_failure_dialog(&dialog);
  normalise_input();
  set_failure_dialog(nullptr);
  ASSERT_EQ(dialog.shown.size(), 1u);
  EXPECT_NE(dialog.shown[0].lines[0].find("Open error: data.txt"), std::string::npos)
      << dialog.shown[0].lines[0];
  EXPECT_EQ(dialog.shown[0].choices, (std::vector<std::string>{"Quit", "Retry", "Default"}));
  EXPECT_EQ(read_file("data2.txt"), kEmptyLastBlock);
}

TEST_F(Normalise, ShortWriteAnsweredQuitEndsTheProgram) {
  ScriptedDialog dialog("Quit");
  set_failure_dialog(&dialog);
  std::string report;
  set_report_sink([&report](const std::string& s) { report += s; });
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto* old_handler = signal(SIGXFSZ, SIG_IGN);
  std::string input;
  for (int i = 0; i < 50000; ++i) input += "AU Smith, J\n";
  write_file("data.txt", input);
  struct rlimit small = old_limit;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

  bool ended = false;
  try {
    normalise_input();
  } catch (const ProgramEnd& end) {
    ended = end.status == 1;
  }

  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  set_failure_dialog(nullptr);
  set_report_sink(nullptr);
  EXPECT_TRUE(ended);
  EXPECT_NE(report.find("Write error: data2.txt"), std::string::npos) << report;
}

}  // namespace
}  // namespace wos
