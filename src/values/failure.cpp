// The failure record's texts, the run-wide handler, the routine path, the end hooks and
// cancellation.
#include "values/failure.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

namespace wos {

namespace {

// ---- Generic codes ---------------------------------------------------------------------

struct GenericEntry {
  int code;
  const char* description;
};

constexpr GenericEntry kGenericDescriptions[] = {
    {kArgumentError, "Argument error"},
    {kZeroDivisor, "Zero divisor"},
    {kVariableNotExist, "Variable does not exist"},
    {kCreateError, "Create error"},
    {kOpenError, "Open error"},
    {kReadError, "Read error"},
    {kWriteError, "Write error"},
    {kCorruption, "Corruption detected"},
    {kDataTypeError, "Data type error"},
    {kDataWidthError, "Data width error"},
    {kWorkareaNotInUse, "Workarea not in use"},
};

constexpr int kOsCodeInUse = 32;
constexpr int kQuitStatus = 1;
constexpr int kCancelStatus = 130;
constexpr const char* kLineBreak = "\r\n";

// ---- Run-wide state --------------------------------------------------------------------

FailureDialog* g_dialog = nullptr;
std::function<void(const std::string&)> g_sink;
bool g_neterr = false;
std::vector<RoutineFrame> g_routines;
std::vector<std::function<void()>> g_end_hooks;

// Set from a signal handler: a lock-free atomic is async-signal-safe.
std::atomic<bool> g_cancel{false};
bool g_in_end_hooks = false;
// The failures other threads found, in order, until check_cancel() raises them. A few at
// most: a file's writes stop at its first failure, and the first that offers only Quit
// ends the run.
constexpr std::size_t kMostKept = 16;
std::mutex g_kept_mutex;
std::deque<Failure> g_kept_failures;  // guarded by g_kept_mutex
std::atomic<bool> g_kept{false};      // g_kept_failures holds one

void raise_kept_failure();
void drop_kept_failure();
static_assert(std::atomic<bool>::is_always_lock_free);

// Standard error may be closed or a broken pipe; the report is best effort.
void write_to_standard_error(const std::string& s) {
  const char* p = s.data();
  std::size_t left = s.size();
  while (left > 0) {
    const ssize_t n = ::write(2, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void report(const std::string& s) {
  if (g_sink) {
    g_sink(s);
  } else {
    write_to_standard_error(s);
  }
}

// Rule 3: the dialog with Quit, and Retry / Default when the operation accepts them.
enum class Choice { kQuit, kRetry, kDefault };

Choice ask_dialog(const Failure& f) {
  std::vector<std::string> lines{f.message()};
  if (f.os_code != 0) lines.push_back(f.os_text());
  std::vector<std::string> choices{"Quit"};
  std::vector<Choice> meaning{Choice::kQuit};
  if (f.can_retry) {
    choices.emplace_back("Retry");
    meaning.push_back(Choice::kRetry);
  }
  if (f.can_default) {
    choices.emplace_back("Default");
    meaning.push_back(Choice::kDefault);
  }
  if (g_dialog == nullptr) return Choice::kQuit;
  for (;;) {
    const int chosen = g_dialog->choose(lines, choices);
    // -1 is "no choice" (Esc): show the dialog again; so is any index it has no entry for.
    if (chosen >= 0 && static_cast<std::size_t>(chosen) < choices.size()) {
      return meaning[static_cast<std::size_t>(chosen)];
    }
  }
}

std::string quit_report(const Failure& f) {
  std::string r = kLineBreak + f.message();
  if (f.os_code != 0) r += " " + f.os_text();
  for (auto it = g_routines.rbegin(); it != g_routines.rend(); ++it) {
    r += kLineBreak;
    r += "Called from ";
    r += it->name;
    r += "(" + std::to_string(it->position) + ")  ";
  }
  return r;
}

std::string path_text() {
  std::string r;
  for (auto it = g_routines.rbegin(); it != g_routines.rend(); ++it) {
    if (!r.empty()) r += " < ";
    r += it->name;
    r += "(" + std::to_string(it->position) + ")";
  }
  return r;
}

}  // namespace

// ---- Failure record --------------------------------------------------------------------

const char* generic_description(int generic_code) {
  for (const auto& e : kGenericDescriptions) {
    if (e.code == generic_code) return e.description;
  }
  return "";
}

std::string Failure::description_text() const {
  return description.empty() ? std::string(generic_description(generic_code)) : description;
}

std::string Failure::message() const {
  std::string m = warning ? "Warning " : "Error ";
  m += subsystem;
  m += "/" + std::to_string(subcode) + "  " + description_text();
  if (!file_name.empty()) {
    m += ": " + file_name;
  } else if (!operation.empty()) {
    m += ": " + operation;
  }
  return m;
}

std::string Failure::os_text() const {
  if (os_code == 0) return {};
  return "(DOS Error " + std::to_string(os_code) + ")";
}

// ---- Handler ---------------------------------------------------------------------------

Outcome raise_failure(const Failure& f) {
  // Rule 1: a zero divisor becomes the integer 0.
  if (f.generic_code == kZeroDivisor && f.can_substitute) {
    return Outcome{Answer::kSubstitute, Number::integer(0, 10)};
  }
  // Rule 2: a file in use fails its open quietly.
  if (f.generic_code == kOpenError && f.os_code == kOsCodeInUse && f.can_default) {
    g_neterr = true;
    return Outcome{Answer::kDefault, Number{}};
  }
  // Rule 3: ask.
  switch (ask_dialog(f)) {
    case Choice::kRetry:
      return Outcome{Answer::kRetry, Number{}};
    case Choice::kDefault:
      return Outcome{Answer::kDefault, Number{}};
    case Choice::kQuit:
      break;
  }
  report(quit_report(f));
  throw ProgramEnd{kQuitStatus};
}

void set_failure_dialog(FailureDialog* dialog) { g_dialog = dialog; }

void set_report_sink(std::function<void(const std::string&)> sink) { g_sink = std::move(sink); }

bool NETERR() { return g_neterr; }
void reset_neterr() { g_neterr = false; }

// ---- Routine path ----------------------------------------------------------------------

RoutineScope::RoutineScope(const char* name, int position) { g_routines.push_back({name, position}); }

RoutineScope::~RoutineScope() {
  if (!g_routines.empty()) g_routines.pop_back();
}

std::vector<RoutineFrame> routine_path() { return {g_routines.rbegin(), g_routines.rend()}; }

// ---- End of program --------------------------------------------------------------------

void add_end_hook(std::function<void()> hook) { g_end_hooks.push_back(std::move(hook)); }

void run_end_hooks() {
  // Taken out first, so a hook that ends the program again does not run the hooks twice.
  std::vector<std::function<void()>> hooks;
  hooks.swap(g_end_hooks);
  struct Ending {
    bool before = g_in_end_hooks;
    Ending() { g_in_end_hooks = true; }
    ~Ending() {
      g_in_end_hooks = before;
      if (!before) drop_kept_failure();
    }
  } ending;
  // Every hook runs even when one fails; the first failure is passed on afterwards.
  std::exception_ptr first;
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
    try {
      if (*it) (*it)();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

// ---- Cancellation ----------------------------------------------------------------------

void request_cancel() { g_cancel.store(true, std::memory_order_relaxed); }

bool cancel_requested() { return g_cancel.load(std::memory_order_relaxed); }

void check_cancel() {
  check_kept_failure();
  if (!g_cancel.load(std::memory_order_relaxed)) return;
  // Cleared so the end hooks that follow are not cancelled in their turn.
  g_cancel.store(false, std::memory_order_relaxed);
  report(std::string(kLineBreak) + "Cancelled at: " + path_text() + kLineBreak);
  throw ProgramEnd{kCancelStatus};
}

// ---- Failures found by another thread ----------------------------------------------------

void check_kept_failure() {
  if (g_kept.load(std::memory_order_acquire) && !g_in_end_hooks) raise_kept_failure();
}

void raise_at_next_check(Failure f) {
  std::lock_guard<std::mutex> lock(g_kept_mutex);
  if (g_kept_failures.size() >= kMostKept) return;
  g_kept_failures.push_back(std::move(f));
  g_kept.store(true, std::memory_order_release);
}

namespace {

void raise_kept_failure() {
  Failure f;
  {
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    if (g_kept_failures.empty()) return;
    f = std::move(g_kept_failures.front());
    g_kept_failures.pop_front();
    g_kept.store(!g_kept_failures.empty(), std::memory_order_relaxed);
  }
  raise_failure(f);
}

void drop_kept_failure() {
  std::lock_guard<std::mutex> lock(g_kept_mutex);
  g_kept_failures.clear();
  g_kept.store(false, std::memory_order_relaxed);
}

}  // namespace

}  // namespace wos
