// Run control: the entry routine MAIN, the opening of the import ISI with its stages in
// order, and the program run around them.
#include "main/run.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "analysis/analysis.h"
#include "console/console.h"
#include "console/lineout.h"
#include "downloads/download_format.h"
#include "import/import.h"
#include "stage/stage.h"
#include "tablestore/queued_writes.h"
#include "tablestore/tablestore.h"
#include "tablestore/writeback.h"
#include "values/exit_status.h"
#include "values/failure.h"
#include "values/files.h"
#include "values/settings.h"
#include "values/text.h"

namespace wos {

namespace {

constexpr const char* kInputFile = "data.txt";

constexpr const char* kOpeningLines[] = {
    "",
    "The data are from ISI's Web-of-Science in the format \"Plain text\".",
    "The program assumes a file with input and with the name \"data.txt\".",
    "",
    "Note that the default name for the saved file is \"savedrecs.txt\". ",
    "This is too long a filename for this program to handle. ",
    "Rename it into \"data.txt\", please.",
    "",
    "The output is the organization of this information in files which allow for ",
    "relational database management (e.g., MS Access) or separate analysis as ",
    "spreadsheets. These files are in the dBASE-format.",
    "",
    "The program uses a lot of diskspace which is given free thereafter.",
    "Without sufficient diskspace an error is generated and the routine stops.",
    "",
};

bool answered_no(const Text& answer) { return prefix_eq(answer, "N") || prefix_eq(answer, "n"); }

// Reads a one-character answer right of the text just shown.
void ask(Text& variable, std::string_view name) {
  SETPOS(ROW(), COL() + 1);
  GET(variable, name);
  READMODAL();
}

// ---- The input cannot be imported ----------------------------------------------------------

// The screen that ends the run before the import has erased anything: the lines from row
// 10, column 10 (in the style of the missing-file message), a key, exit status 1.
[[noreturn]] void end_with_message(std::span<const std::string> rows) {
  int row = 10;
  for (const std::string& text : rows) {
    DEVPOS(row++, 10);
    DEVOUT(text);
  }
  WAIT();
  throw ProgramEnd{kExitFailure};
}

// ---- The input is not a regular file ------------------------------------------------------

// Whether anything stands under data.txt (through a link): a file, or something that is
// not one, which the next check then refuses.
bool input_present() {
  struct stat st {};
  return ::stat(kInputFile, &st) == 0;
}

// What stands under data.txt when it is not a regular file, after "it is " or "it links
// to ".
const char* kind_of_file(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a device";
  if (S_ISBLK(mode)) return "a disk device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no plain file";
}

// Ends the run, before the import has erased anything, when data.txt (after following a
// link) is not a regular file: a folder, a named pipe, a device. The import reads the
// download from its start more than once, and a pipe or a device would hang it or feed
// it without end. A message screen in the style of the no-record one, a key, exit status
// 1. Returns when data.txt is a regular file or is missing (the import's own open then
// says so).
void end_unless_input_is_regular() {
  struct stat st {};
  if (::stat(kInputFile, &st) != 0 || S_ISREG(st.st_mode)) return;
  struct stat link {};
  const bool linked = ::lstat(kInputFile, &link) == 0 && S_ISLNK(link.st_mode);
  CLS();
  const std::string rows[] = {
      std::string(" data.txt is not a regular file: it ") + (linked ? "links to " : "is ") +
          kind_of_file(st.st_mode) + ".",
      " Save the download from the Web of Science as a file named data.txt",
      " (or make data.txt a link to that file) and run the program again.",
  };
  end_with_message(rows);
}

// ---- The input holds no record ----------------------------------------------------------

// Ends the run, before the import has erased anything, when data.txt is there but holds
// no record: a message screen in the style of the missing-file one says what the file
// looks like and which export to choose (or, for a tab-delimited or Scopus export, the
// merge that turns it into a "Plain text" download), a key ends the run with exit status 1. Returns
// when data.txt holds a record or cannot be read (the import then goes on as always).
void end_unless_input_holds_records() {
  const std::optional<DownloadKind> kind = download_without_records(kInputFile);
  if (!kind) return;
  CLS();
  // A tab-delimited or Scopus export is turned into a "Plain text" download by the merge.
  const bool convertible = *kind == DownloadKind::kTabDelimited || *kind == DownloadKind::kScopusCsv;
  const std::string rows[] = {
      " The file data.txt holds no records in the format \"Plain text\".",
      " It " + std::string(describe_download(*kind)) + ".",
      convertible ? " Turn it into one with the command  wos-collab merge data.txt"
                  : " Export the records again from the Web of Science with",
      convertible ? " (data.txt is then rewritten in the format \"Plain text\")."
                  : " " + std::string(kPlainTextExport) + " and save the file as data.txt.",
  };
  end_with_message(rows);
}

// ---- ISI opening -----------------------------------------------------------------------

void show_opening_text() {
  for (const char* line : kOpeningLines) QOUT(line);
  QQOUT();
  WAIT("Any key >");
}

// Asks again until data.txt is there; false when the user declines the retry.
bool retry_until_input_exists() {
  if (input_present()) return true;
  Text v1 = " ";
  CLS();
  for (;;) {
    DEVPOS(10, 10);
    DEVOUT(" There is no file data.txt");
    DEVPOS(11, 10);
    DEVOUT(" Retry? (Y/N) ");
    ask(v1, "v1");
    if (answered_no(v1)) return false;
    if (input_present()) return true;
  }
}

void show_processing() {
  CLS();
  READKILL();
  DEVPOS(12, 1);
  DEVOUT("Processing. Please wait.");
  SET(kSetConsole, false);
}

// ---- MAIN steps ------------------------------------------------------------------------

void show_operating_message() {
  CLS();
  QOUT();
  QOUT("      The computer is operating on the files.");
  QOUT();
  QQOUT();
}

void country_limit_exit() {
  CLS();
  DEVPOS(12, 10);
  DEVOUT("The program has a limit for 1024 countries.");
  SCROLL(22, 10, 22);
  SETPOS(22, 10);
  WAIT();
  stage_reset();
}

void report_unexpected(const std::string& what) {
  Failure f;
  f.subsystem = "BASE";
  f.description = what;
  // The handler's report is written only on Quit; this run cannot go on, so it is written
  // here in the same form.
  set_failure_dialog(nullptr);
  try {
    raise_failure(f);
  } catch (const ProgramEnd&) {
  }
}

}  // namespace

void ISI() {
  WOS_ROUTINE("ISI");
  stage_reset();
  CLS();
  READKILL();
  show_opening_text();
  if (!retry_until_input_exists()) {
    stage_reset();
    return;
  }
  // data.txt may have changed during the pause.
  end_unless_input_is_regular();
  end_unless_input_holds_records();
  show_processing();
  // Each stage clears the screen and shows its progress line itself where it has one.
  run_import_stages();
}

void MAIN() {
  WOS_ROUTINE("MAIN");
  Text vyes = "N";
  CLS();
  DEVPOS(16, 1);
  DEVOUT("Do you wish to skip the database management? (Y/N) ");
  ask(vyes, "vyes");
  if (answered_no(vyes)) {
    if (!input_present()) {
      CLS();
      DEVPOS(10, 10);
      DEVOUT(" There is no file data.txt.                 ");
      WAIT();
      return;
    }
    end_unless_input_is_regular();
    end_unless_input_holds_records();
    CLS();
    ISI();
  }
  show_operating_message();
  country_vocabulary();
  if (LASTREC() >= analysis::kCountryLimit) {
    country_limit_exit();
    return;
  }
  occurrence_matrix();
  DBCLOSEALL();
  COS_ISI();
  stage_reset();
}

int run_program() {
  // One run at a time in a folder: a second one (or a report) meanwhile would find the
  // tables half made. A busy folder ends the run before anything is shown or touched.
  const FolderLock lock(".");
  if (!folder_lock_allows(lock, "wos-collab")) return kExitFailure;
  if (lock.state() == FolderLock::State::kHeld) remove_stale_temporaries(AT_FDCWD);
  int status = kExitOk;
  try {
    console_start();
    MAIN();
    // Written out here, while a failed write can still be reported.
    console::close_redirection_files(true);
    // The last writes of the tables are made, and the last files' write-backs were started
    // as they closed: a failure found there still ends the run before it reports success.
    queued_writes::finish();
    writeback::finish();
  } catch (const ProgramEnd& e) {
    status = e.status;
  } catch (const std::bad_alloc&) {
    report_unexpected("Out of memory");
    status = kExitFailure;
  } catch (const std::exception& e) {
    report_unexpected(e.what());
    status = kExitFailure;
  } catch (...) {
    report_unexpected("Unexpected failure");
    status = kExitFailure;
  }
  try {
    run_end_hooks();
  } catch (const ProgramEnd& e) {
    if (status == kExitOk) status = e.status;
  } catch (...) {
    if (status == kExitOk) status = kExitFailure;
  }
  console_stop();
  return status;
}

}  // namespace wos
