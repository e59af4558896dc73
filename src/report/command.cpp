// The command `wos-collab report`, step by step: take the folder's lock, check the folder
// report/, read the run (its tables opened for reading only), find the clusters, draw the
// network and the world map, and write the files into report/, all put in place together
// when complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "report/internal.h"
#include "report/report.h"
#include "tablestore/tablestore.h"
#include "values/exit_status.h"
#include "values/failure.h"
#include "values/files.h"
#include "values/number.h"
#include "values/replacement_file.h"

namespace wos::report {

namespace {

constexpr const char* kProgram = "wos-collab report";
constexpr const char* kFolder = "report";

// A table-store failure is not a question to the user here: the dialog takes the first
// line of the failure and answers "Quit", which ends the command with that line.
class QuitDialog : public FailureDialog {
 public:
  std::string message;
  std::string os_text;
  int choose(const std::vector<std::string>& lines, const std::vector<std::string>&) override {
    if (message.empty() && !lines.empty()) {
      message = lines[0];
      if (lines.size() > 1) os_text = lines[1];
    }
    return 0;
  }
};

// "Error DBFNTX/1001  Open error: matrix.dbf" and "(DOS Error 2)" as one line:
// "matrix.dbf: Open error (DBFNTX/1001, DOS Error 2)". A failure that names a field
// instead of a file is put on the table being read.
ReportError failure_line(const QuitDialog& dialog) {
  std::string m = dialog.message;
  for (const char* prefix : {"Error ", "Warning "})
    if (m.starts_with(prefix)) m.erase(0, std::strlen(prefix));
  std::string code, description = m, file = table_being_read();
  if (const auto gap = m.find("  "); gap != std::string::npos) {
    code = m.substr(0, gap);
    description = m.substr(gap + 2);
  }
  if (const auto colon = description.find(": "); colon != std::string::npos) {
    const std::string named = description.substr(colon + 2);
    description.erase(colon);
    if (named.find('.') != std::string::npos) {
      file = named;
    } else {
      description += " in field " + named;
    }
  }
  std::string detail = code;
  if (!dialog.os_text.empty()) {
    std::string os = dialog.os_text;
    if (os.size() > 2 && os.front() == '(' && os.back() == ')') os = os.substr(1, os.size() - 2);
    detail += (detail.empty() ? "" : ", ") + os;
  }
  return {file, description + (detail.empty() ? "" : " (" + detail + ")")};
}

// The folder must be a folder of its own, not a link to one elsewhere.
void check_folder() {
  struct stat st {};
  if (::lstat(kFolder, &st) != 0) {
    if (errno == ENOENT) return;
    throw ReportError{kFolder, std::strerror(errno)};
  }
  if (S_ISLNK(st.st_mode))
    throw ReportError{kFolder, "is a symbolic link; the report is not written through it"};
  if (!S_ISDIR(st.st_mode)) throw ReportError{kFolder, "exists and is not a folder"};
}

// report/ opened as a folder descriptor, never through a link; -1 (errno set) when it cannot be.
int open_report_folder() { return ::open(kFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

// report/ opened as a folder descriptor (made first when missing), never through a link.
int open_folder() {
  if (::mkdir(kFolder, 0777) != 0 && errno != EEXIST) throw ReportError{kFolder, std::strerror(errno)};
  const int fd = open_report_folder();
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP) throw ReportError{kFolder, "is a symbolic link; the report is not written through it"};
    if (err == ENOTDIR) throw ReportError{kFolder, "exists and is not a folder"};
    throw ReportError{kFolder, std::strerror(err)};
  }
  return fd;
}

// One file of the report and the routine that writes it.
struct OutputFile {
  const char* name;
  std::function<void(Output&)> write;
};

// ---- Putting the report in place ----------------------------------------------------------
//
// The new report is written into a folder of its own beside report/ (".report-new-" and a
// number), whose files have no name until every one is complete. Then, with SIGINT,
// SIGTERM and SIGHUP held back, the new folder and report/ change places in one step
// (renameat2 RENAME_EXCHANGE), the files of other names move from the old report into
// the new one, and the old report is removed; so report/ is at every instant one whole
// report. Where the file system cannot exchange two folders, the files are renamed into
// report/ one by one instead, still with the signals held back. A signal while the files
// are written removes them and the new folder; a report killed outright leaves the new
// folder, which the next report takes apart (the files of other names back into report/).

constexpr std::string_view kNewFolderPrefix = ".report-new-";

// The signals the report's handler ends the command on, held back while blocked.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &before_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

bool is_report_file(const std::vector<OutputFile>& files, std::string_view name) {
  return std::any_of(files.begin(), files.end(), [&](const OutputFile& f) { return name == f.name; });
}

// Takes apart a folder that held a report beside report/ (`old`, open as `dir`): the
// report's files and temporary files go, every other entry moves into report/ (`report`,
// -1 when there is none) unless report/ has that name already, and the folder goes when
// it is empty then. Nothing but the report's own files is ever removed.
void take_apart(int dir, const std::string& old, int report, const std::vector<OutputFile>& files) {
  remove_stale_temporaries(dir);
  for (const std::string& name : folder_entries(dir)) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (is_report_file(files, name) && S_ISREG(st.st_mode)) {
      ::unlinkat(dir, name.c_str(), 0);
    } else if (report >= 0) {
      ::renameat2(dir, name.c_str(), report, name.c_str(), RENAME_NOREPLACE);
    }
  }
  ::unlinkat(AT_FDCWD, old.c_str(), AT_REMOVEDIR);  // fails, and leaves it, when not empty
}

// New folders a killed report left beside report/.
void take_apart_stale_folders(const std::vector<OutputFile>& files) {
  const std::vector<std::string> names = folder_entries(AT_FDCWD);
  const int report = open_report_folder();
  for (const std::string& name : names) {
    if (!name.starts_with(kNewFolderPrefix)) continue;
    const int dir = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) continue;
    take_apart(dir, name, report, files);
    ::close(dir);
  }
  if (report >= 0) ::close(report);
}

// The folder the new report is written into, with the mode of report/ (0777 less the
// umask for a first report).
std::string make_new_folder() {
  struct stat report {};
  const bool exists = ::stat(kFolder, &report) == 0;
  for (unsigned n = static_cast<unsigned>(::getpid());; ++n) {
    const std::string name = std::string(kNewFolderPrefix) + std::to_string(n);
    if (::mkdir(name.c_str(), 0777) == 0) {
      if (exists) (void)!::chmod(name.c_str(), report.st_mode & 07777);
      return name;
    }
    if (errno != EEXIST)
      throw ReportError{kFolder, std::string("no folder for the new report can be made beside it: ") +
                                     std::strerror(errno)};
  }
}

// report/ can take the files: it is writable, and no folder stands under a file's name.
void check_report_folder(const std::vector<OutputFile>& files) {
  const int report = open_report_folder();
  if (report < 0) return;  // made with the report
  const auto refuse = [&](const char* name, int err) {
    ::close(report);
    throw ReportError{std::string(kFolder) + "/" + name,
                      std::string("cannot be written: ") + std::strerror(err)};
  };
  if (::faccessat(AT_FDCWD, kFolder, W_OK | X_OK, AT_EACCESS) != 0) refuse(files.front().name, errno);
  for (const OutputFile& f : files) {
    struct stat st {};
    if (::fstatat(report, f.name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
      refuse(f.name, EISDIR);
  }
  ::close(report);
}

// Every file written into `dir` and complete, then named, with the signals held back from
// then on (by `held`); on a failure the files made so far go.
void write_into(int dir, const std::vector<OutputFile>& files, std::optional<SignalsHeld>& held) {
  std::vector<std::unique_ptr<ReplacementFile>> made;
  const auto failed = [&](const char* name, int err) {
    return ReportError{std::string(kFolder) + "/" + name,
                       std::string("cannot be written: ") + std::strerror(err)};
  };
  for (const OutputFile& f : files) {
    made.push_back(std::make_unique<ReplacementFile>());
    ReplacementFile& file = *made.back();
    if (!file.open(dir, f.name)) throw failed(f.name, file.error());
    Output out([&](std::string_view piece) {
      if (!file.write(piece)) throw failed(f.name, file.error());
    });
    f.write(out);
    out.flush();
    if (!file.finish()) throw failed(f.name, file.error());
  }
  std::vector<ReplacementFile*> all;
  for (const auto& file : made) all.push_back(file.get());
  ReplacementFile* refused = nullptr;
  held.emplace();
  if (!commit_together(all, refused)) throw failed(refused->name().c_str(), refused->error());
}

// The files renamed from the new folder into report/ one by one (a file system that
// cannot exchange folders).
void move_files_into_report(int dir, const std::vector<OutputFile>& files) {
  const int report = open_folder();
  for (const OutputFile& f : files) {
    if (::renameat(dir, f.name, report, f.name) != 0) {
      const int err = errno;
      ::close(report);
      throw ReportError{std::string(kFolder) + "/" + f.name,
                        std::string("cannot be written: ") + std::strerror(err)};
    }
  }
  ::close(report);
}

void write_files(const std::vector<OutputFile>& files) {
  take_apart_stale_folders(files);
  check_report_folder(files);
  const std::string name = make_new_folder();
  const int slot = remove_folder_on_signal(AT_FDCWD, name);
  const int dir = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const auto give_up = [&] {
    if (dir >= 0) {
      remove_stale_temporaries(dir);
      for (const OutputFile& f : files) ::unlinkat(dir, f.name, 0);
      ::close(dir);
    }
    ::unlinkat(AT_FDCWD, name.c_str(), AT_REMOVEDIR);
    forget_folder_on_signal(slot);
  };
  if (dir < 0) {
    const int err = errno;
    give_up();
    throw ReportError{
        kFolder, std::string("no folder for the new report can be made beside it: ") + std::strerror(err)};
  }
  try {
    // The files get their names only now: from here on a signal waits until report/ holds
    // the new report.
    std::optional<SignalsHeld> held;
    write_into(dir, files, held);
    if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, kFolder, RENAME_NOREPLACE) == 0) {
      forget_folder_on_signal(slot);  // the first report: report/ is the new folder
    } else if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, kFolder, RENAME_EXCHANGE) == 0) {
      forget_folder_on_signal(slot);  // `dir` is report/ now, and `name` the old report
      const int old = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (old >= 0) {
        take_apart(old, name, dir, files);
        ::close(old);
      }
    } else {
      move_files_into_report(dir, files);
      ::unlinkat(AT_FDCWD, name.c_str(), AT_REMOVEDIR);
      forget_folder_on_signal(slot);
    }
  } catch (...) {
    give_up();
    throw;
  }
  ::close(dir);
}

// Temporary files a killed report left in report/ (where the file system cannot make them
// without a name) go before the new ones are made.
void remove_stale_report_temporaries() {
  const int dir = open_report_folder();
  if (dir < 0) return;
  remove_stale_temporaries(dir);
  ::close(dir);
}

void make_report(Options& options) {
  // 1. report/ must not be a link or a file (checked before the long read); the thesaurus
  //    was read before the lock was taken.
  check_folder();
  remove_stale_report_temporaries();
  // 2. The run's tables, with the result screen's numbers made as the analysis makes them.
  set_decimals_setting(6);
  const Study study = read_run(
      options, [](const std::string& warning) { std::cerr << kProgram << ": warning: " << warning << "\n"; });
  const Collaboration& run = study.whole;
  // 3. Clusters, then the pictures (which place the countries drawn).
  const Clusters clusters = find_clusters(run);
  const Pictures pictures = draw_pictures(run, clusters, options);
  const std::vector<std::vector<PeriodLink>> links_by_period = period_links(study);
  const Report report{study, clusters, pictures, links_by_period};
  // 4. The files, one after the other, into report/.
  const auto text = [](const std::string& bytes) { return [&bytes](Output& out) { out.text() = bytes; }; };
  const std::string page = index_html(report);
  write_files({
      {"countries.csv", [&](Output& out) { countries_csv(report, out); }},
      {"links.csv", [&](Output& out) { links_csv(report, out); }},
      {"years.csv", [&](Output& out) { years_csv(report, out); }},
      {"country_years.csv", [&](Output& out) { country_years_csv(report, out); }},
      {"country_periods.csv", [&](Output& out) { country_periods_csv(report, out); }},
      {"link_periods.csv", [&](Output& out) { link_periods_csv(report, out); }},
      {"network.graphml", [&](Output& out) { network_graphml(report, out); }},
      {"vosviewer-map.txt", [&](Output& out) { vosviewer_map(report, out); }},
      {"vosviewer-network.txt", [&](Output& out) { vosviewer_network(report, out); }},
      {"vosviewer.json", [&](Output& out) { vosviewer_json(report, out); }},
      {"thesaurus-template.txt", [&](Output& out) { thesaurus_template(run, out); }},
      {"network.svg", text(pictures.network)},
      {"world.svg", text(pictures.world)},
      {"index.html", text(page)},
  });
  std::cout << success_line(run);
  std::cout.flush();
}

int fail(const ReportError& e) {
  std::cerr << kProgram << ": " << e.file << ": " << e.reason << "\n";
  std::cerr.flush();
  return kExitFailure;
}

}  // namespace

int run(const std::vector<std::string>& args) {
  Options options;
  if (const auto usage = parse_options(args, options)) {
    std::cerr << kProgram << ": " << *usage << "\n";
    return kExitUsage;
  }
  // The thesaurus is read whole first: a file that is not one is refused before the
  // folder is locked for others.
  try {
    read_thesaurus(options);
  } catch (const ReportError& e) {
    return fail(e);
  } catch (const std::bad_alloc&) {
    return fail({options.thesaurus_file, "not enough memory to read it"});
  }
  // One run at a time in a folder: the report would read tables half made by a run, or
  // write report/ beside another report.
  const FolderLock lock(".");
  if (!folder_lock_allows(lock, kProgram)) return kExitFailure;
  remove_temporaries_on_signal();
  // The tables are only read: they may be read-only, and nothing in them changes.
  open_tables_read_only(true);
  QuitDialog dialog;
  set_failure_dialog(&dialog);
  set_report_sink([](const std::string&) {});
  int status = kExitOk;
  try {
    make_report(options);
  } catch (const ReportError& e) {
    status = fail(e);
  } catch (const ProgramEnd&) {
    status = fail(failure_line(dialog));
  } catch (const std::bad_alloc&) {
    status = fail({"the tables", "not enough memory"});
  } catch (const std::exception& e) {
    status = fail({"the tables", std::string("unexpected failure: ") + e.what()});
  }
  try {
    DBCLOSEALL();
    run_end_hooks();
  } catch (...) {
  }
  open_tables_read_only(false);
  set_failure_dialog(nullptr);
  set_report_sink({});
  return status;
}

}  // namespace wos::report
