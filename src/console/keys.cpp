#include "console/keys.h"

#include <string>

namespace wos::console {

namespace {

constexpr std::size_t kMaxSequence = 32;  // longer CSI sequences are not keys
constexpr int kModifierShift = 2;
constexpr int kModifierCtrl = 5;

// Control bytes that are keys of their own, shared by both decoders.
int control_key(unsigned char b) {
  switch (b) {
    case 13:
    case 10:
      return kEnter;
    case 27:
      return kEsc;
    case 9:
      return kTab;
    case 3:
      return kCancel;
    case 127:
      return kBackspace;
    default:
      return b;  // a control letter, or a printable byte
  }
}

// The key of "ESC [ params final" with the base key and the modifier of xterm's
// "1;5C" form: no modifier or Shift give the key itself, Ctrl its Ctrl variant where the
// prompt knows one; anything else is ignored.
int with_modifier(int key, int modifier) {
  if (modifier <= 1 || modifier == kModifierShift) return key;
  if (modifier != kModifierCtrl) return kKeyIgnored;
  switch (key) {
    case kLeft:
      return kCtrlLeft;
    case kRight:
      return kCtrlRight;
    case kHome:
      return kCtrlHome;
    default:
      return kKeyIgnored;
  }
}

int letter_key(char final) {
  switch (final) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    default:
      return kKeyIgnored;
  }
}

int tilde_key(int number) {
  switch (number) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kIns;
    case 3:
      return kDel;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPgUp;
    case 6:
      return kPgDn;
    default:
      return kKeyIgnored;
  }
}

// Parameters "n;m": digits and semicolons only (a private marker such as '<' or '?'
// makes the sequence no key, e.g. mouse reports).
bool parse_params(const std::string& p, int& first, int& modifier) {
  first = 1;
  modifier = 1;
  int which = 0;
  int value = -1;
  for (char c : p) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 9999) return false;
    } else if (c == ';') {
      if (which == 0 && value >= 0) first = value;
      if (which == 1 && value >= 0) modifier = value;
      ++which;
      value = -1;
    } else {
      return false;
    }
  }
  if (which == 0 && value >= 0) first = value;
  if (which == 1 && value >= 0) modifier = value;
  return which <= 1;
}

int decode_csi(ByteSource& in) {
  std::string params;
  bool overlong = false;
  for (;;) {
    const int b = in.next(kEscapeTimeoutMs);
    if (b < 0) return b == ByteSource::kInterrupted ? kInterrupted : kKeyIgnored;
    if (b >= 0x40 && b <= 0x7E) {
      // The whole sequence is taken, so none of its bytes is read as a key of its own.
      if (overlong) return kKeyIgnored;
      const char final = static_cast<char>(b);
      int first = 1;
      int modifier = 1;
      if (!parse_params(params, first, modifier)) return kKeyIgnored;
      if (final == '~') return with_modifier(tilde_key(first), modifier);
      if (final == 'Z') return params.empty() ? kShiftTab : kKeyIgnored;
      return with_modifier(letter_key(final), modifier);
    }
    if (b < 0x20 || b > 0x3F) return kKeyIgnored;  // not a parameter or intermediate byte
    if (params.size() < kMaxSequence) {
      params += static_cast<char>(b);
    } else {
      overlong = true;
    }
  }
}

int decode_ss3(ByteSource& in) {
  const int b = in.next(kEscapeTimeoutMs);
  if (b < 0) return b == ByteSource::kInterrupted ? kInterrupted : kKeyIgnored;
  return letter_key(static_cast<char>(b));
}

}  // namespace

int decode_terminal_key(ByteSource& in) {
  const int first = in.next(-1);
  if (first == ByteSource::kInterrupted) return kInterrupted;
  if (first < 0) return kCancel;
  const auto b = static_cast<unsigned char>(first);
  if (b == 8) return kCtrlBackspace;  // a terminal's Backspace sends 0x7F
  if (b != 27) return control_key(b);
  const int second = in.next(kEscapeTimeoutMs);
  if (second == ByteSource::kTimeout || second == ByteSource::kEnd) return kEsc;
  if (second == ByteSource::kInterrupted) return kInterrupted;
  switch (second) {
    case '[':
      return decode_csi(in);
    case 'O':
      return decode_ss3(in);
    case 'c':
    case 'C':
      return kCancel;  // Alt-C
    default:
      return kKeyIgnored;  // Alt with another key, or Esc Esc
  }
}

int batch_key(unsigned char byte) {
  if (byte == 8) return kBackspace;
  return control_key(byte);
}

}  // namespace wos::console
