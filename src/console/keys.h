// Keys as the prompt, the pause and the failure dialog see them, and the two decoders
// that make them: bytes of a terminal in raw mode (escape sequences of arrows, Home, End,
// Ins, Del, PgUp, PgDn, Shift-Tab, Ctrl-Home, Ctrl-Left/Right) and plain bytes of
// standard input in batch mode.
//
// A key is an int: 32..255 a printable byte; 1..31 a control letter (Ctrl-A = 1 ...
// Ctrl-Z = 26; the ones with names of their own below never appear as numbers); the
// named keys from 256 on.
#pragma once

namespace wos::console {

enum Key : int {
  kKeyIgnored = 0,  // an unknown or partial sequence: no key for the reader
  kEnter = 256,
  kEsc,
  kTab,
  kShiftTab,
  kBackspace,
  kCtrlBackspace,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kCtrlHome,
  kCtrlLeft,
  kCtrlRight,
  kIns,
  kDel,
  kPgUp,
  kPgDn,
  kCancel,       // Ctrl-C, Alt-C: end the run
  kInterrupted,  // the wait was interrupted by a signal: look at the cancel flag, wait again
};

constexpr int ctrl(char letter) { return letter - '@'; }  // ctrl('W') == 23

inline bool is_printable(int key) { return key >= 32 && key <= 255; }

// Where the terminal decoder takes its bytes from. next() returns a byte 0..255, or one
// of the negative results. `timeout_ms` < 0 waits without limit.
class ByteSource {
 public:
  static constexpr int kTimeout = -1;
  static constexpr int kInterrupted = -2;
  static constexpr int kEnd = -3;  // end of input or a read error
  virtual ~ByteSource() = default;
  virtual int next(int timeout_ms) = 0;
};

// How long the rest of an escape sequence may take to arrive; a lone Esc is Esc.
inline constexpr int kEscapeTimeoutMs = 50;

// Reads one key from a terminal: waits for the first byte without limit, the rest of an
// escape sequence with kEscapeTimeoutMs. Unknown or cut-off sequences give
// kKeyIgnored. The end of input gives kCancel (the terminal is gone).
int decode_terminal_key(ByteSource& in);

// The key of one byte of standard input in batch mode (no escape sequences). CR and LF
// are Enter (a CR LF pair is one Enter: the caller drops the LF), 0x1B Esc, 0x09 Tab,
// 0x08 and 0x7F Backspace, 0x03 cancel, other control bytes their control letter.
int batch_key(unsigned char byte);

}  // namespace wos::console
