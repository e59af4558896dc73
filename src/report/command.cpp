// The command `wos-collab report`, step by step: take the folder's lock, check the folder
// report/, read the run (its tables opened for reading only), find the clusters, draw the
// network and the world map, and write the files into report/, all put in place together
// when complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <new>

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

// report/ opened as a folder descriptor (made first when missing), never through a link.
int open_folder() {
  if (::mkdir(kFolder, 0777) != 0 && errno != EEXIST) throw ReportError{kFolder, std::strerror(errno)};
  const int fd = ::open(kFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

// Each file is written as a temporary file in report/ (without a name where the file
// system allows); only when every one is complete are they put in place together, so a
// failure at any file leaves report/ as it was.
void write_files(const std::vector<OutputFile>& files) {
  const int dir = open_folder();
  try {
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
    if (!commit_together(all, refused)) throw failed(refused->name().c_str(), refused->error());
  } catch (...) {
    ::close(dir);
    throw;
  }
  ::close(dir);
}

// Temporary files a killed report left in report/ (where the file system cannot make them
// without a name) go before the new ones are made.
void remove_stale_report_temporaries() {
  const int dir = ::open(kFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  remove_stale_temporaries(dir);
  ::close(dir);
}

void make_report(Options& options) {
  // 1. report/ must not be a link or a file (checked before the long read), and the
  //    thesaurus must be readable.
  check_folder();
  remove_stale_report_temporaries();
  read_thesaurus(options);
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
