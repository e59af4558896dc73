// Keys: the terminal's escape sequences and the bytes of batch input.
#include "console/keys.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>

#include "console/frontend.h"

namespace wos::test {
namespace {

using namespace console;

// Bytes with the pauses between them: -1 stands for a pause longer than the escape timeout.
class ScriptedBytes : public ByteSource {
 public:
  explicit ScriptedBytes(std::vector<int> b) : bytes_(b.begin(), b.end()) {}
  // A negative timeout means wait for as long as it takes. A timed read that meets a pause reports
  // kTimeout and leaves the pause queued; the next unlimited read drops it. So 27, kPause, 'a'
  // gives the decoder 27, then a timeout (a lone Esc), and 'a' on the following call.
  int next(int timeout_ms) override {
    if (bytes_.empty()) return timeout_ms < 0 ? kEnd : kTimeout;
    const int b = bytes_.front();
    if (b == kPause) {
      if (timeout_ms < 0) {
        bytes_.pop_front();
        // Calling itself again copes with several pauses in a row and with a pause that ends the
        // input.
        return next(timeout_ms);
      }
      return kTimeout;
    }
    bytes_.pop_front();
    return b;
  }
  bool empty() const { return bytes_.empty(); }
  static constexpr int kPause = -1;

 private:
  std::deque<int> bytes_;
};

// For ASCII text only: where char is signed, a byte from 0x80 up turns negative and 0xFF would
// equal kPause. The high byte case therefore gives its value as an int.
std::vector<int> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(TerminalKeys, SequencesAndBytes) {
  // Some literals are split because a hex escape swallows every hex digit after it: "\x1bc" would
  // be one character, not Esc and c.
  const struct {
    const char* name;
    std::vector<int> in;
    std::vector<int> keys;
  } cases[] = {
      {"printable", bytes("y"), {'y'}},
      {"high byte", {0xE9}, {0xE9}},
      {"CR is Enter", bytes("\r"), {kEnter}},
      {"DEL byte is Backspace", {0x7F}, {kBackspace}},
      {"BS byte is Ctrl-Backspace", {0x08}, {kCtrlBackspace}},
      {"Tab", bytes("\t"), {kTab}},
      {"Ctrl-C cancels", {3}, {kCancel}},
      {"Ctrl-W", {23}, {ctrl('W')}},
      {"lone Esc", {27, ScriptedBytes::kPause, 'a'}, {kEsc, 'a'}},
      {"Esc at the end of input", {27}, {kEsc}},
      {"arrows", bytes("\x1b[A\x1b[B\x1b[C\x1b[D"), {kUp, kDown, kRight, kLeft}},
      {"application arrows", bytes("\x1bOA\x1bOD"), {kUp, kLeft}},
      {"Home End",
       bytes("\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~"),
       {kHome, kEnd, kHome, kEnd, kHome, kEnd, kHome, kEnd}},
      {"Ins Del PgUp PgDn", bytes("\x1b[2~\x1b[3~\x1b[5~\x1b[6~"), {kIns, kDel, kPgUp, kPgDn}},
      {"Shift-Tab", bytes("\x1b[Z"), {kShiftTab}},
      {"Ctrl arrows and Ctrl-Home", bytes("\x1b[1;5C\x1b[1;5D\x1b[1;5H"), {kCtrlRight, kCtrlLeft, kCtrlHome}},
      {"Shift arrow is the arrow", bytes("\x1b[1;2A"), {kUp}},
      {"Alt-C cancels",
       bytes("\x1b"
             "c"),
       {kCancel}},
      {"other Alt keys are ignored",
       bytes("\x1bx"
             "a"),
       {kKeyIgnored, 'a'}},
      {"unknown tilde key ignored", bytes("\x1b[99~q"), {kKeyIgnored, 'q'}},
      {"Alt modifier ignored", bytes("\x1b[1;3A"), {kKeyIgnored}},
      {"mouse report ignored", bytes("\x1b[<0;12;5Mz"), {kKeyIgnored, 'z'}},
      {"cut-off sequence ignored", {27, '[', '1', ScriptedBytes::kPause, 'b'}, {kKeyIgnored, 'b'}},
      {"cut-off SS3 ignored", {27, 'O', ScriptedBytes::kPause, 'b'}, {kKeyIgnored, 'b'}},
      {"overlong sequence ignored", bytes("\x1b[" + std::string(40, '1') + "~k"), {kKeyIgnored, 'k'}},
      {"control byte inside a sequence",
       bytes("\x1b[\x01"
             "a"),
       {kKeyIgnored, 'a'}},
  };
  for (const auto& c : cases) {
    ScriptedBytes in(c.in);
    // Decodes until the source is empty, so a surplus key fails the case too. A case must not end
    // in kPause, or one more round would meet the end of input and add a key.
    std::vector<int> got;
    while (!in.empty()) got.push_back(decode_terminal_key(in));
    EXPECT_EQ(got, c.keys) << c.name;
  }
}

TEST(TerminalKeys, EndOfInputCancels) {
  ScriptedBytes in({});
  EXPECT_EQ(decode_terminal_key(in), kCancel);
}

TEST(BatchKeys, BytesOfStandardInputThenEnterForever) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string input = "y\r\nn\r\r\x1b\t\x7f\x03Z\n";
  // The 12 bytes fit in the pipe's buffer, so this write does not block with no reader yet. The
  // write end is closed before reading, or the reader would wait for more instead of seeing the
  // end.
  ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);
  auto keys = make_batch_keys(fds[0]);
  // CR LF counts as one Enter, while CR CR counts as two. The input yields 11 keys; the last two
  // Enters come after its end.
  const std::vector<int> expected{'y',        kEnter,  'n', kEnter, kEnter, kEsc,  kTab,
                                  kBackspace, kCancel, 'Z', kEnter, kEnter, kEnter};
  std::vector<int> got;
  // Reads a fixed number of keys, since this source never runs out.
  for (std::size_t i = 0; i < expected.size(); ++i) got.push_back(keys->read_key());
  EXPECT_EQ(got, expected);
  ::close(fds[0]);
}

}  // namespace
}  // namespace wos::test
