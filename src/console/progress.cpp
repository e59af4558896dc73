// Progress: the step under way, the clock looked at every `stride` advances (the stride
// doubles while the clock is read more often than every 2 ms and halves when less often
// than every 20 ms), and the line handed to the front end at most every 250 ms.
#include "console/progress.h"

#include <algorithm>
#include <chrono>

#include "console/state.h"

namespace wos {
namespace console {

ProgressCounter g_progress;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDrawInterval = std::chrono::milliseconds(250);
constexpr auto kCheckOften = std::chrono::milliseconds(2);
constexpr auto kCheckSeldom = std::chrono::milliseconds(20);
constexpr std::uint64_t kMaxStride = std::uint64_t{1} << 24;

struct Step {
  bool active = false;
  std::string name;
  std::uint64_t total = 0;
  ProgressUnit unit = ProgressUnit::kRecords;
  Clock::time_point start;
};

Step g_step;
bool g_shown = false;    // the front end shows a line now
bool g_started = false;  // a step has begun in this run
Clock::time_point g_last_draw;
Clock::time_point g_last_check;
std::uint64_t g_stride = 1;

Display* progress_display() {
  Display* d = state().display.get();
  return d != nullptr && d->shows_progress() ? d : nullptr;
}

void draw(Clock::time_point now) {
  Display* d = progress_display();
  if (d == nullptr) return;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - g_step.start).count();
  d->show_progress(progress_line(g_step.name, g_progress.done, g_step.total, g_step.unit,
                                 static_cast<std::uint64_t>(elapsed)));
  g_shown = true;
  g_last_draw = now;
}

std::string with_separators(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string megabytes(std::uint64_t bytes) {
  const std::uint64_t tenths = (bytes + 50'000) / 100'000;
  return with_separators(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string elapsed_text(std::uint64_t ms) {
  const std::uint64_t s = ms / 1000;
  const auto two = [](std::uint64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  if (s >= 3600) return std::to_string(s / 3600) + ":" + two(s / 60 % 60) + ":" + two(s % 60);
  return std::to_string(s / 60) + ":" + two(s % 60);
}

}  // namespace

std::string progress_line(std::string_view step, std::uint64_t done, std::uint64_t total, ProgressUnit unit,
                          std::uint64_t elapsed_ms) {
  std::string line(step);
  line += "   ";
  if (unit == ProgressUnit::kBytes) {
    line += megabytes(done);
    if (total > 0) line += " of " + megabytes(total);
    line += " MB";
  } else {
    line += with_separators(done);
    if (total > 0) line += " of " + with_separators(total);
    line += unit == ProgressUnit::kLines ? " lines" : " records";
  }
  if (total > 0) {
    const auto percent =
        static_cast<int>(std::min(100.0, 100.0 * static_cast<double>(done) / static_cast<double>(total)));
    line += "  " + std::to_string(percent) + "%";
  }
  line += "  " + elapsed_text(elapsed_ms);
  return line;
}

void progress_check() {
  if (!g_step.active) {
    g_progress.next_check = UINT64_MAX;
    return;
  }
  const Clock::time_point now = Clock::now();
  const auto since = now - g_last_check;
  if (since < kCheckOften && g_stride < kMaxStride) {
    g_stride *= 2;
  } else if (since > kCheckSeldom && g_stride > 1) {
    g_stride /= 2;
  }
  g_last_check = now;
  g_progress.next_check = g_progress.done + g_stride;
  if (now - g_last_draw >= kDrawInterval) draw(now);
}

void progress_hide() {
  if (!g_shown) return;
  g_shown = false;
  if (Display* d = progress_display()) d->hide_progress();
}

}  // namespace console

void progress_begin(std::string_view step, std::uint64_t total, ProgressUnit unit) {
  using namespace console;
  g_progress.done = 0;
  if (progress_display() == nullptr) {
    g_step.active = false;
    g_progress.next_check = UINT64_MAX;
    return;
  }
  const Clock::time_point now = Clock::now();
  if (!g_started) {
    g_started = true;
    g_last_draw = now;  // the first line a quarter of a second into the first step
  }
  g_step.active = true;
  g_step.name = std::string(step);
  g_step.total = total;
  g_step.unit = unit;
  g_step.start = now;
  g_last_check = now;
  g_stride = 1;
  g_progress.next_check = 1;
}

void progress_end() {
  using namespace console;
  // A line on show says the step is complete, rather than where it last stood.
  if (g_step.active && g_shown && g_step.total > 0) {
    g_progress.done = g_step.total;
    draw(Clock::now());
  }
  g_step.active = false;
  g_progress.next_check = UINT64_MAX;
}

}  // namespace wos
