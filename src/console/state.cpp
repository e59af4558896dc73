// The console's state, the key wait, and the start and end of the console.
#include "console/state.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/dialog.h"
#include "console/keys.h"
#include "console/lineout.h"
#include "console/progress.h"
#include "values/failure.h"

namespace wos::console {

namespace {

constexpr int kBatchRows = 25;
constexpr int kBatchCols = 80;

bool g_started = false;
bool g_stopped = false;
bool g_report_on_screen = false;  // the failure report goes into the screen model
volatile sig_atomic_t g_signal_count = 0;
constexpr int kCancelStatus = 130;

// SIGINT, SIGTERM, SIGHUP: the first asks for the run to end at its next safe point; a
// second one, when the run did not get there, puts the terminal back and ends at once.
extern "C" void on_end_signal(int) {
  g_signal_count = g_signal_count + 1;
  if (g_signal_count >= 2) {
    emergency_terminal_restore();
    ::_exit(kCancelStatus);
  }
  request_cancel();
}

extern "C" void restore_at_exit() { emergency_terminal_restore(); }

void install_signal_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_end_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: a blocked key read returns and looks at the cancel flag
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  ::sigaction(SIGPIPE, &ign, nullptr);  // a closed standard output is not fatal
}

void report_to_console(const std::string& text) {
  progress_hide();
  if (g_report_on_screen && !g_stopped) {
    screen().console_write(text);
    refresh();
  } else {
    write_all(2, text);
  }
}

ConsoleDialog g_dialog;

}  // namespace

State& state() {
  static State s;
  return s;
}

void refresh() {
  State& s = state();
  if (s.display) s.display->present(s.screen);
}

void attach(int rows, int cols, std::unique_ptr<Display> display, std::unique_ptr<KeySource> keys) {
  progress_hide();
  State& s = state();
  s.screen = Screen(rows, cols);
  s.display = std::move(display);
  s.keys = std::move(keys);
  s.questions.clear();
}

bool keys_ended() {
  const State& s = state();
  return s.keys && s.keys->ended();
}

int wait_key() {
  State& s = state();
  for (;;) {
    flush_redirection_files();
    progress_hide();
    check_cancel();
    if (s.display) s.display->at_key_wait(s.screen);
    const int key = s.keys ? s.keys->read_key() : static_cast<int>(kEnter);
    if (key == kCancel) request_cancel();
    check_cancel();
    if (key != kInterrupted && key != kCancel && key != kKeyIgnored) return key;
  }
}

}  // namespace wos::console

namespace wos {

void console_start() {
  using namespace console;
  if (g_started) return;
  g_started = true;
  install_signal_handlers();
  const bool in_tty = ::isatty(0) == 1;
  const bool out_tty = ::isatty(1) == 1;
  int rows = kBatchRows;
  int cols = kBatchCols;
  if (out_tty) {
    int r = 0;
    int c = 0;
    terminal_size(1, r, c);
    if (r > 0 && c > 0) {
      rows = r;
      cols = c;
    }
  }
  std::atexit(restore_at_exit);
  auto keys = in_tty ? make_terminal_keys(0) : make_batch_keys(0);
  auto display =
      out_tty ? make_ansi_display(1, rows, cols) : make_transcript_display({}, ::isatty(2) == 1 ? 2 : -1);
  attach(rows, cols, std::move(display), std::move(keys));
  g_report_on_screen = out_tty && ::isatty(2) == 1;
  set_report_sink(report_to_console);
  set_failure_dialog(&g_dialog);
  add_end_hook([] { close_redirection_files(false); });
  refresh();
}

void console_stop() {
  using namespace console;
  if (g_stopped) return;
  g_stopped = true;
  progress_hide();
  State& s = state();
  if (s.display) s.display->stop();
  if (s.keys) s.keys->stop();
  emergency_terminal_restore();
}

}  // namespace wos
