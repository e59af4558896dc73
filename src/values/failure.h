// Run-time failures: the failure record, raising one, the run-wide handler's decisions,
// the routine path for the report, program end and cancellation.
//
// No stage tests for failures. An operation that cannot do its work fills a Failure and
// calls raise_failure(); the handler answers retry, default or substitute, or ends the
// program (Quit) by throwing ProgramEnd, which the entry point catches.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "values/value.h"

namespace wos {

// Generic codes with their descriptions (see generic_description()).
enum GenericCode : int {
  kArgumentError = 1,      // "Argument error"
  kZeroDivisor = 5,        // "Zero divisor"
  kVariableNotExist = 14,  // "Variable does not exist"
  kCreateError = 20,       // "Create error"
  kOpenError = 21,         // "Open error"
  kReadError = 23,         // "Read error"
  kWriteError = 24,        // "Write error"
  kCorruption = 32,        // "Corruption detected"
  kDataTypeError = 33,     // "Data type error"
  kDataWidthError = 34,    // "Data width error"
  kWorkareaNotInUse = 35,  // "Workarea not in use"
  // Generic codes of failures the handler reports with their own description text
  // (duplicate alias, exclusive required, not indexed) use kOther with `description`.
  kOther = 0,
};

const char* generic_description(int generic_code);

struct Failure {
  bool warning = false;
  int generic_code = kOther;
  std::string description;  // empty: generic_description(generic_code)
  std::string subsystem;    // "BASE", "DBFNTX", "DBCMD", "TERM"
  int subcode = 0;
  std::string file_name;
  std::string operation;
  int os_code = 0;  // 2 not found, 5 access denied, 32 in use, 0 none
  bool can_retry = false;
  bool can_substitute = false;
  bool can_default = false;

  std::string description_text() const;
  // "Error DBFNTX/1001  Open error: cs.dbf"
  std::string message() const;
  // "(DOS Error 2)", or "" when os_code is 0
  std::string os_text() const;
};

enum class Answer { kRetry, kDefault, kSubstitute };

struct Outcome {
  Answer answer = Answer::kDefault;
  Number substitute{};  // the value when answer is kSubstitute
};

// Raises a failure to the run-wide handler. Returns its answer; on "Quit" it writes the
// report, and throws ProgramEnd{1} (never returns). The rules, first match decides:
//  1. kZeroDivisor and can_substitute: kSubstitute with the integer 0 (width 10); no dialog.
//  2. kOpenError, os_code 32 and can_default: sets NETERR(), answers kDefault; no dialog.
//  3. The dialog: lines {message()} plus {os_text()} when os_code != 0; choices "Quit",
//     then "Retry" if can_retry, "Default" if can_default; shown again while it answers -1
//     (or an index it has no entry for). Quit writes the report to the sink: CR LF +
//     message (+ " " + os_text), then per routine, innermost first, CR LF +
//     "Called from NAME(n)  ".
// Only rule 3 can answer kRetry or kDefault from the user; callers should treat any answer
// they did not offer as kDefault.
Outcome raise_failure(const Failure& f);

// The dialog the handler shows (rule 3). Returns the index of the chosen entry of
// `choices`, or -1 when the dialog returned no choice (Esc): the handler shows it again.
class FailureDialog {
 public:
  virtual ~FailureDialog() = default;
  virtual int choose(const std::vector<std::string>& lines, const std::vector<std::string>& choices) = 0;
};
// Installs the dialog (the console's, or a scripted one in tests). Without one, every
// dialog answers "Quit".
void set_failure_dialog(FailureDialog* dialog);
// Where the report goes; tests capture it. Empty (the default): written to descriptor 2
// with write(2), errors ignored (standard error may be closed).
void set_report_sink(std::function<void(const std::string&)> sink);

// The network-error flag, set when an open failed quietly because the file was in use.
bool NETERR();
void reset_neterr();

// Thrown to end the program with an exit status; the entry point catches it, runs the
// end-of-program hooks (close tables and redirection files) and exits.
struct ProgramEnd {
  int status = 0;
};

// Routine path: a cheap marker in each routine, shown as "Called from NAME(n)" lines.
class RoutineScope {
 public:
  RoutineScope(const char* name, int position);
  ~RoutineScope();
  RoutineScope(const RoutineScope&) = delete;
  RoutineScope& operator=(const RoutineScope&) = delete;
};
#define WOS_ROUTINE(name) ::wos::RoutineScope wos_routine_scope_(name, __LINE__)

struct RoutineFrame {
  const char* name;
  int position;
};
// Innermost first.
std::vector<RoutineFrame> routine_path();

// Hooks run once when the program ends (normally, on Quit, or on cancel), in reverse
// order of registration: the table store closes its tables, the console its files and
// restores the terminal. Every hook runs even when one throws; the first exception is
// rethrown after the last hook. A second call runs only hooks added since.
void add_end_hook(std::function<void()> hook);
void run_end_hooks();

// Cancellation (Ctrl-C, Alt-C): request_cancel() is async-signal-safe and only sets a
// flag; check_cancel() at safe points clears the flag, writes
// "\r\nCancelled at: COS_ISI(12) < MAIN(3)\r\n" (the routine path, innermost first) to the
// report sink and throws ProgramEnd{130}.
//
// check_cancel() is also where a failure found by another thread is raised: the thread
// keeps it with raise_at_next_check(), and the stage's thread raises it at its next
// check_cancel(), a point where every table is whole, as raise_failure() does (Quit throws
// ProgramEnd{1}). Several are kept in the order they were found and raised one check at a
// time (one answered with Default lets the next come). While the end hooks run none is
// raised, and what was kept is dropped after them.
void request_cancel();
bool cancel_requested();
void check_cancel();
void raise_at_next_check(Failure f);  // safe from any thread
// Raises the first failure another thread kept, if any, as check_cancel() does (a cancel is left
// for the next check).
void check_kept_failure();

}  // namespace wos
