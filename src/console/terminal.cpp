// The terminal front end: the screen model drawn with control sequences (only the cells
// that changed since the last drawing), keys read in raw mode.
//
// Raw mode keeps signal generation for Ctrl-C alone, so Ctrl-C reaches the program as
// SIGINT at any moment, not only while it waits for a key; Ctrl-Z and Ctrl-\ are plain
// bytes. The terminal settings found at start are put back on every way out.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/frontend.h"
#include "console/keys.h"

namespace wos::console {

namespace {

// ---- Saved terminal state (read by the signal handler) ---------------------------------

struct termios g_saved_termios;
volatile sig_atomic_t g_termios_changed = 0;
int g_termios_fd = -1;
volatile sig_atomic_t g_display_changed = 0;
int g_display_fd = -1;

constexpr char kResetSequence[] = "\x1b[0m\x1b[?25h";

// DOS colour numbers (blue = 1, red = 4) to ANSI ones (red = 1, blue = 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string sgr(std::uint8_t attr) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x0F;
  std::string s = "\x1b[0;";
  s += std::to_string((fg & 8 ? 90 : 30) + kAnsiColour[fg & 7]);
  s += ';';
  s += std::to_string((bg & 8 ? 100 : 40) + kAnsiColour[bg & 7]);
  s += 'm';
  return s;
}

void move_to(std::string& out, int row, int col) {
  out += "\x1b[";
  out += std::to_string(row + 1);
  out += ';';
  out += std::to_string(col + 1);
  out += 'H';
}

bool locale_is_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      const std::string s(v);
      return s.find("UTF-8") != std::string::npos || s.find("utf8") != std::string::npos ||
             s.find("utf-8") != std::string::npos || s.find("UTF8") != std::string::npos;
    }
  }
  return false;
}

class AnsiDisplay : public Display {
 public:
  AnsiDisplay(int fd, int rows, int cols) : fd_(fd), shown_(rows, cols), utf8_(locale_is_utf8()) {
    g_display_fd = fd;
    g_display_changed = 1;
    std::string out = kResetSequence;
    out += "\x1b[2J";
    shown_.clear_all();
    write_all(fd_, out);
    last_attr_ = -1;
  }

  void present(const Screen& s) override {
    if (stopped_) return;
    std::string out = "\x1b[?25l";
    for (int r = 0; r < s.rows() && r < shown_.rows(); ++r) draw_row(out, s, r, first_);
    first_ = false;
    shown_ = s;
    place_cursor(out);
    write_all(fd_, out);
  }

  bool shows_progress() const override { return !stopped_; }

  // The progress line over the bottom row, in the standard colour; the model is not
  // touched, and a change the model makes to that row is drawn over the line.
  void show_progress(std::string_view line) override {
    if (stopped_) return;
    const int row = shown_.max_row();
    std::string out = "\x1b[?25l";
    move_to(out, row, 0);
    out += sgr(kStandardColour);
    last_attr_ = kStandardColour;
    for (int c = 0; c < shown_.cols(); ++c) {
      const std::size_t i = static_cast<std::size_t>(c);
      append_char(out, i < line.size() ? static_cast<unsigned char>(line[i]) : ' ');
    }
    place_cursor(out);
    write_all(fd_, out);
  }

  // The bottom row drawn again as the model has it.
  void hide_progress() override {
    if (stopped_) return;
    std::string out = "\x1b[?25l";
    draw_row(out, shown_, shown_.max_row(), true);
    place_cursor(out);
    write_all(fd_, out);
  }

  void bell() override {
    if (!stopped_) write_all(fd_, "\a");
  }

  void stop() override {
    if (stopped_) return;
    stopped_ = true;
    // Colours reset, cursor shown, and the shell's prompt on a fresh line below what the
    // program left on the screen.
    std::string out = kResetSequence;
    int last = shown_.max_row();
    while (last > 0 && shown_.row_text(last).find_first_not_of(' ') == std::string::npos) --last;
    move_to(out, std::min(last + 1, shown_.max_row()), 0);
    if (last + 1 > shown_.max_row()) out += "\r\n";
    write_all(fd_, out);
    g_display_changed = 0;
  }

 private:
  // Row `r` of `s`: every cell, or only those that differ from what the terminal shows.
  void draw_row(std::string& out, const Screen& s, int r, bool every_cell) {
    int next_col = -1;  // where the terminal's cursor is after the last cell written
    for (int c = 0; c < s.cols() && c < shown_.cols(); ++c) {
      const Cell& want = s.at(r, c);
      if (!every_cell && want == shown_.at(r, c)) continue;
      if (next_col != c) move_to(out, r, c);
      if (want.attr != last_attr_) {
        out += sgr(want.attr);
        last_attr_ = want.attr;
      }
      append_char(out, want.ch);
      next_col = c + 1;
    }
  }

  // The cursor of the model, or hidden when it stands outside the screen.
  void place_cursor(std::string& out) const {
    if (shown_.inside(shown_.row, shown_.col)) {
      move_to(out, shown_.row, shown_.col);
      if (shown_.cursor_visible) out += "\x1b[?25h";
    }
  }

  void append_char(std::string& out, unsigned char ch) {
    if (ch < 32 || ch == 127) {
      out += '?';
    } else if (ch < 128 || !utf8_) {
      out += static_cast<char>(ch);
    } else {  // the byte as a Latin-1 character
      out += static_cast<char>(0xC0 | (ch >> 6));
      out += static_cast<char>(0x80 | (ch & 0x3F));
    }
  }

  int fd_;
  Screen shown_;  // what the terminal shows now
  bool utf8_;
  bool first_ = true;
  bool stopped_ = false;
  int last_attr_ = -1;
};

// ---- Keys ------------------------------------------------------------------------------

class FdBytes : public ByteSource {
 public:
  explicit FdBytes(int fd) : fd_(fd) {}
  int next(int timeout_ms) override {
    if (pos_ < len_) return static_cast<unsigned char>(buf_[pos_++]);
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout_ms);
    if (ready < 0) return errno == EINTR ? kInterrupted : kEnd;
    if (ready == 0) return kTimeout;
    const ssize_t n = ::read(fd_, buf_, sizeof buf_);
    if (n < 0) return errno == EINTR || errno == EAGAIN ? kInterrupted : kEnd;
    if (n == 0) return kEnd;
    len_ = static_cast<std::size_t>(n);
    pos_ = 0;
    return static_cast<unsigned char>(buf_[pos_++]);
  }

 private:
  int fd_;
  char buf_[256];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

class TerminalKeys : public KeySource {
 public:
  explicit TerminalKeys(int fd) : fd_(fd), bytes_(fd) {
    if (::tcgetattr(fd_, &g_saved_termios) != 0) return;
    struct termios raw = g_saved_termios;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_lflag |= ISIG;  // Ctrl-C stays a signal; the other signal keys are switched off
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VINTR] = 3;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    g_termios_fd = fd_;
    g_termios_changed = 1;
    ::tcsetattr(fd_, TCSAFLUSH, &raw);
  }

  int read_key() override { return decode_terminal_key(bytes_); }

  void stop() override {
    if (g_termios_changed != 0) {
      ::tcsetattr(fd_, TCSAFLUSH, &g_saved_termios);
      g_termios_changed = 0;
    }
  }

 private:
  int fd_;
  FdBytes bytes_;
};

}  // namespace

std::unique_ptr<Display> make_ansi_display(int fd, int rows, int cols) {
  return std::make_unique<AnsiDisplay>(fd, rows, cols);
}

std::unique_ptr<KeySource> make_terminal_keys(int fd) { return std::make_unique<TerminalKeys>(fd); }

void terminal_size(int fd, int& rows, int& cols) {
  rows = 0;
  cols = 0;
  struct winsize ws;
  std::memset(&ws, 0, sizeof ws);
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
}

void emergency_terminal_restore() {
  if (g_termios_changed != 0) {
    ::tcsetattr(g_termios_fd, TCSANOW, &g_saved_termios);
    g_termios_changed = 0;
  }
  if (g_display_changed != 0) {
    static constexpr char kLeave[] = "\x1b[0m\x1b[?25h\r\n";
    [[maybe_unused]] const ssize_t n = ::write(g_display_fd, kLeave, sizeof kLeave - 1);
    g_display_changed = 0;
  }
}

}  // namespace wos::console
