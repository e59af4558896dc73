// The two halves of a front end: where the screen is shown and where keys come from.
//
// Terminal front end: AnsiDisplay draws the screen model on a terminal with control
// sequences; TerminalKeys reads a terminal in raw mode. Batch front end: the screen is
// 25 x 80; TranscriptDisplay writes the screen as plain text at every key wait
// (screen_text() followed by kTranscriptSeparator); BatchKeys reads the bytes of
// standard input, and answers every wait as Enter once the input has ended.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "console/screen.h"

namespace wos::console {

// Closes each screen of the batch transcript: 80 hyphens and a line feed.
inline constexpr std::string_view kTranscriptSeparator =
    "--------------------------------------------------------------------------------\n";

class Display {
 public:
  virtual ~Display() = default;
  // The model changed; show it (a terminal draws it, a transcript waits for a key wait).
  virtual void present(const Screen&) {}
  // The program is about to wait for a key.
  virtual void at_key_wait(const Screen& s) { present(s); }
  virtual void bell() {}
  // Leaves the output device as it was found. Called once, at the end, after any progress
  // line was taken away.
  virtual void stop() {}

  // Progress (console/progress.h): whether this front end shows it; a line shown outside
  // the screen model; taking it away, so that what is seen is the model again (asked only
  // while a line is shown: console/progress.cpp keeps track of that).
  virtual bool shows_progress() const { return false; }
  virtual void show_progress(std::string_view /*line*/) {}
  virtual void hide_progress() {}
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // One key (keys.h); kInterrupted when a signal came in between.
  virtual int read_key() = 0;
  // Whether the input has ended: the Enter read_key() gives from then on answers a wait
  // without anyone having pressed it (batch mode).
  virtual bool ended() const { return false; }
  virtual void stop() {}
};

// The transcript display; `out` receives the text (standard output when empty). With a
// `progress_fd` (a terminal), progress is shown there as one line rewritten in place.
std::unique_ptr<Display> make_transcript_display(std::function<void(std::string_view)> out = {},
                                                 int progress_fd = -1);
std::unique_ptr<KeySource> make_batch_keys(int fd);

// Terminal front end on the given descriptors; progress is drawn over the terminal's
// bottom row. Size of the terminal on `fd`; 0 x 0 when it has none.
std::unique_ptr<Display> make_ansi_display(int fd, int rows, int cols);
std::unique_ptr<KeySource> make_terminal_keys(int fd);
void terminal_size(int fd, int& rows, int& cols);

// Puts a terminal back the way it was found (cooked mode, colours, cursor shown).
// Async-signal-safe; does nothing when no terminal was changed.
void emergency_terminal_restore();

// Writes all bytes to a descriptor, retrying after signals; a closed or broken output
// is ignored.
void write_all(int fd, std::string_view bytes);

}  // namespace wos::console
