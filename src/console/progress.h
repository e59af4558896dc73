// Progress of the long steps of a run (the import passes, the analysis), shown while the
// screen of the run itself stays as it is:
//
//   Pass 2: titles, abstracts, authors   412,350 of 1,204,771 lines  34%  0:07
//
// The terminal front end draws this line over the bottom row of the terminal without
// touching the screen model; the transcript front end writes it to standard error when
// that is a terminal, rewritten in place with a carriage return. It is taken away before
// every key wait and at the end of the run, so every screen that waits for a key, and
// every transcript, is exactly what it would be without it. Without a terminal to show it
// on, nothing is shown and progress_advance() costs an addition and a comparison.
//
// A step: progress_begin() with its name, its total and the unit of the total, then
// progress_advance() as the work goes on (or progress_to() with the amount done), and
// progress_end(). The line is drawn at most four times a second and the clock is read
// only every so many advances; the first line appears a quarter of a second into the
// first step, so short runs show none. A step's end shows it complete, and that line
// stays until the next step draws its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wos {

enum class ProgressUnit { kLines, kRecords, kBytes };

void progress_begin(std::string_view step, std::uint64_t total, ProgressUnit unit);
void progress_end();

namespace console {
struct ProgressCounter {
  std::uint64_t done = 0;
  std::uint64_t next_check = UINT64_MAX;  // the count at which the clock is looked at
};
extern ProgressCounter g_progress;
void progress_check();  // the clock, and the line when it is due
// Takes the line away (the console does so before every key wait and at the end).
void progress_hide();
// The line for a step: name, amount done of the total with its unit, share, elapsed time.
std::string progress_line(std::string_view step, std::uint64_t done, std::uint64_t total, ProgressUnit unit,
                          std::uint64_t elapsed_ms);
}  // namespace console

inline void progress_advance(std::uint64_t n = 1) {
  console::ProgressCounter& p = console::g_progress;
  p.done += n;
  if (p.done >= p.next_check) console::progress_check();
}

inline void progress_to(std::uint64_t done) {
  console::ProgressCounter& p = console::g_progress;
  p.done = done;
  if (p.done >= p.next_check) console::progress_check();
}

}  // namespace wos
