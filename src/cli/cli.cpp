// The command line: options first (-C, --help, --version), then an optional command with
// its own arguments. Everything is read before anything runs, so a bad argument leaves
// the folder untouched.
#include "cli/cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <span>

#include "main/run.h"
#include "merge/merge.h"
#include "report/report.h"

namespace wos::cli {

namespace {

constexpr std::string_view kProgram = "wos-collab";

// A command beside the full run. `run` receives the arguments after the command's name.
// A command that returns kExitUsage has written one line naming the bad argument to
// standard error; the pointer to --help follows it. A command's own options are read by
// the command itself, so a new option needs its synopsis here and its reading there.
struct Command {
  std::string_view name;
  std::string_view synopsis;  // the command with its arguments, as the usage shows it
  std::string_view summary;   // one line
  int (*run)(const std::vector<std::string>& args);
};

std::span<const Command> commands() {
  static const std::vector<Command> kCommands = {
      {"merge", "merge [-o OUT] FILE...", "join downloads into OUT (data.txt), each record once",
       merge::merge_command},
      {"report", "report [--thesaurus FILE] [--min-papers N] [--periods A-B,...]",
       "write the report of a run into report/", report::run},
  };
  return kCommands;
}

const Command* find_command(std::string_view name) {
  for (const Command& c : commands())
    if (c.name == name) return &c;
  return nullptr;
}

bool is_help(std::string_view arg) { return arg == "-h" || arg == "--help"; }

// After the line that names a bad argument, as git and curl do: where to read more.
void point_to_help() {
  std::cerr << "Try '" << kProgram << " --help'.\n";
  std::cerr.flush();
}

int usage_error(std::string_view line) {
  std::cerr << kProgram << ": " << line << "\n";
  point_to_help();
  return kExitUsage;
}

// Changes into each -C folder in turn (each relative to the one before, as git does).
bool change_folders(const std::vector<std::string>& folders) {
  for (const std::string& dir : folders) {
    if (::chdir(dir.c_str()) != 0) {
      const int err = errno;
      std::cerr << kProgram << ": cannot work in folder '" << dir << "': " << std::strerror(err) << "\n";
      return false;
    }
  }
  return true;
}

// Runs a command, with its --help answered here.
int run_command(const Command& command, const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--") break;
    if (is_help(a)) {
      std::cout << usage();
      return kExitOk;
    }
  }
  const int status = command.run(args);
  if (status == kExitUsage) point_to_help();
  return status;
}

}  // namespace

std::string version_line() { return std::string(kProgram) + " " + WOS_VERSION + "\n"; }

std::string usage() {
  std::string u = R"(Usage: wos-collab [-C DIR] [COMMAND [ARGS]]

Bibliometric analysis of a Web of Science download saved as "Plain text"
and named data.txt. Without a command, the full run: it asks whether to
skip the import (the import turns data.txt into dBASE tables: core.dbf,
au.dbf, cs.dbf, ...), then the country collaboration analysis writes
matrix.dbf, coocc.dat, cosine.dat, labels.sps and matrix.txt and shows the
result screen. Without a terminal, keys are read from standard input and
each screen is written to standard output.
)";
  u += "\nCommands:\n";
  std::size_t width = 0;
  for (const Command& c : commands()) width = std::max(width, c.synopsis.size());
  for (const Command& c : commands()) {
    u += "  ";
    u += c.synopsis;
    u += std::string(width - c.synopsis.size() + 2, ' ');
    u += c.summary;
    u += '\n';
  }
  u += R"(
Files, all in the working folder:
  data.txt                the download the import reads
  *.dbf, core.dbt, *.ntx  the tables of the import and the analysis, with
                          their memo and index files
  coocc.dat, cosine.dat   co-occurrence (UCINET DL) and cosine (Pajek)
  labels.sps, matrix.txt  SPSS variable labels, the paper-by-country matrix
  abstract.txt, batch.txt, wc10.vec
                          abstracts, look-up lines, category counts
  report/                 the report: countries.csv, links.csv, years.csv,
                          country_years.csv, country_periods.csv,
                          link_periods.csv, network.graphml, VOSviewer
                          files, network.svg, world.svg and index.html

Options of report:
  --thesaurus FILE  names mapped to countries first (VOSviewer thesaurus:
                    a name, a tab, its country, one per line)
  --min-papers N    countries with N or more papers are drawn in the
                    network picture (default 5, or the 10 with most
                    papers when fewer reach 5); the files hold them all
  --periods A-B,... the periods of "Collaboration over time", whole
                    years (2001-2010,2011-2020 or 2005); by default 2 to
                    5 periods chosen from the publication years

Options:
  -C DIR      work in DIR instead of the current folder
  -h, --help  show this help and exit
  --version   show the version and exit

Exit status:
  0    normal end
  1    a failure: "Quit" answered in the run (the report is on standard
       error), a data.txt that holds no records in the format "Plain text"
       (said on the screen), or a command that failed (the reason is on
       standard error)
  2    a bad argument or a -C folder that cannot be used; nothing was run
  130  the run was cancelled (Ctrl-C, SIGINT or SIGTERM)
)";
  return u;
}

int run(const std::vector<std::string>& args) {
  std::vector<std::string> folders;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (is_help(a)) {
      std::cout << usage();
      return kExitOk;
    }
    if (a == "--version") {
      std::cout << version_line();
      return kExitOk;
    }
    if (a == "-C") {
      if (i + 1 == args.size()) return usage_error("option -C needs a folder");
      folders.push_back(args[++i]);
      continue;
    }
    if (a.starts_with("-C")) {
      folders.push_back(a.substr(2));
      continue;
    }
    if (a == "--") {
      ++i;
      break;
    }
    if (a.size() > 1 && a[0] == '-') return usage_error("unknown option '" + a + "'");
    break;
  }
  const Command* command = nullptr;
  if (i < args.size()) {
    command = find_command(args[i]);
    if (command == nullptr) return usage_error("unknown command '" + args[i] + "'");
    ++i;
  }
  if (!change_folders(folders)) return kExitUsage;
  if (command == nullptr) return run_program();
  return run_command(*command,
                     std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(i), args.end()));
}

}  // namespace wos::cli
