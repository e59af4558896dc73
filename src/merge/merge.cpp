// The merge of downloads, the command:
//   1. the arguments;
//   2. every input checked before anything is read (it is there, is no folder, may be
//      read, is not named twice), without opening it: a named pipe is opened once, when
//      its turn comes; OUT's temporary file and the spool made in OUT's folder;
//   3. each input opened and read into the spool in turn (merge/records.cpp);
//   4. EF; OUT written from the spool, with each fuller copy in the place of the copy it
//      replaces (merge/spool.cpp), and renamed into place;
//   5. the summary.
#include "merge/merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>

#include "merge/internal.h"
#include "values/exit_status.h"
#include "values/replacement_file.h"

namespace wos::merge {

void say(const std::string& line) {
  std::cerr << "wos-collab merge: " << line << '\n';
  std::cerr.flush();
}

std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

std::string reason(int err) { return std::strerror(err); }

namespace {

constexpr std::string_view kDefaultOutput = "data.txt";

// ---- 1. Arguments ---------------------------------------------------------------------------

struct Options {
  std::string output{kDefaultOutput};
  bool output_given = false;
  std::vector<std::string> inputs;
};

int usage_error(const std::string& line) {
  say(line);
  return kExitUsage;
}

int read_arguments(const std::vector<std::string>& args, Options& options) {
  bool in_options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (in_options && a == "--") {
      in_options = false;
      continue;
    }
    if (in_options && a.size() > 1 && a[0] == '-') {
      if (!a.starts_with("-o")) return usage_error("unknown option " + quoted(a));
      if (options.output_given) return usage_error("option -o given twice");
      if (a == "-o") {
        if (i + 1 == args.size()) return usage_error("option -o needs a file name");
        options.output = args[++i];
      } else {
        options.output = a.substr(2);
      }
      if (options.output.empty()) return usage_error("option -o needs a file name");
      options.output_given = true;
      continue;
    }
    options.inputs.push_back(a);
  }
  if (options.inputs.empty()) return usage_error("merge needs at least one FILE");
  return kExitOk;
}

// ---- 2. Checks before reading; the output -------------------------------------------------

// Every input is there, is not a folder, may be read, and is named once (two names of one
// file, through a link for instance, count as one). Nothing is opened: a named pipe or a
// process substitution gives its bytes only once.
bool check_inputs(const std::vector<std::string>& names) {
  struct Seen {
    const std::string* name;
    dev_t dev;
    ino_t ino;
  };
  std::vector<Seen> seen;
  for (const std::string& name : names) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 || (!S_ISDIR(st.st_mode) && ::access(name.c_str(), R_OK) != 0)) {
      say("cannot read " + quoted(name) + ": " + reason(errno));
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      say(quoted(name) + " is a folder, not a download");
      return false;
    }
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
      say(quoted(name) + " is " + (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device" : "no file") +
          ", not a download: name a file or a pipe");
      return false;
    }
    for (const Seen& s : seen) {
      if (s.dev == st.st_dev && s.ino == st.st_ino) {
        say(quoted(name) + " is the same file as " + quoted(*s.name) + "; name each download once");
        return false;
      }
    }
    seen.push_back({&name, st.st_dev, st.st_ino});
  }
  return true;
}

// Opens an input, once, and reads it into the merge.
bool merge_input(Merger& merger, const std::string& name, const std::string& spool_folder) {
  int fd = -1;
  do fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    say("cannot read " + quoted(name) + ": " + reason(errno));
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))) {
    say(quoted(name) + " is no longer a file or a pipe, not a download");
    ::close(fd);
    return false;
  }
  const bool merged = merger.add_file(fd, name, spool_folder);
  ::close(fd);
  return merged;
}

std::string megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

// OUT, written under a temporary name in its folder. The first failure is reported once;
// later writes do nothing.
class Output {
 public:
  explicit Output(std::string path) : path_(std::move(path)) {}
  ~Output() {
    file_.abandon();
    if (dir_fd_ >= 0) ::close(dir_fd_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  bool open() {
    const std::size_t slash = path_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return fail_with("it names a folder");
    if (!folder.empty()) {
      dir_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir_fd_ < 0) return fail_with(reason(errno));
    }
    char resolved[PATH_MAX];
    folder_ = ::realpath(folder.empty() ? "." : folder.c_str(), resolved) != nullptr ? resolved : folder;
    struct stat st {};
    if (::fstatat(dir(), name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode))
      return fail_with("it is a folder");
    if (!file_.open(dir(), name)) return fail_with(reason(file_.error()));
    return true;
  }

  bool write(std::string_view bytes) {
    if (!failed_ && !file_.write(bytes)) {
      std::string why = reason(file_.error());
      if (file_.error() == ENOSPC)  // say what the merge needs
        why += " (OUT needs about " + megabytes(expected_size_) +
               " in its folder; the temporary file of the merged records gives its space back as OUT is "
               "written, "
               "where the file system lets it)";
      fail_with(why);
    }
    return !failed_;
  }
  // The size OUT is going to have, for the message when the folder has no room for it.
  void expect_size(std::uint64_t bytes) { expected_size_ = bytes; }

  bool commit() {
    if (failed_) return false;
    if (!file_.commit()) return fail_with(reason(file_.error()));
    return true;
  }

  bool failed() const { return failed_; }
  const std::string& path() const { return path_; }
  // The folder OUT is written in: a descriptor (AT_FDCWD for the current one) and its path.
  int dir() const { return dir_fd_ >= 0 ? dir_fd_ : AT_FDCWD; }
  const std::string& folder() const { return folder_; }

 private:
  bool fail_with(const std::string& why) {
    if (!failed_) say("cannot write " + quoted(path_) + ": " + why);
    failed_ = true;
    return false;
  }

  std::string path_;
  std::string folder_;
  int dir_fd_ = -1;
  ReplacementFile file_;
  std::uint64_t expected_size_ = 0;
  bool failed_ = false;
};

// ---- 5. Summary ----------------------------------------------------------------------------

void print_summary(const Counts& c, const std::vector<InputSummary>& inputs, const std::string& output) {
  const auto row = [](std::string_view what, std::uint64_t n, std::string_view note) {
    std::string s = "  " + std::string(what);
    const std::string number = std::to_string(n);
    s += std::string(std::max<std::size_t>(1, 44 - std::min<std::size_t>(44, s.size() + number.size())), ' ');
    s += number;
    if (!note.empty()) s += "  " + std::string(note);
    return s + "\n";
  };
  std::string text = "wos-collab merge: " + std::to_string(c.files) + (c.files == 1 ? " file" : " files") +
                     " merged into " + output + "\n";
  for (const InputSummary& in : inputs)
    text += "  " + quoted(in.name) + ": " + in.format + ", " + std::to_string(in.records) +
            (in.records == 1 ? " record\n" : " records\n");
  text += row("records read", c.records_read, "");
  text += row("duplicates dropped", c.duplicates, "(another copy of their record is kept)");
  text += row("  by UT", c.duplicates_by[static_cast<int>(Match::kUt)], "");
  text += row("  by DOI", c.duplicates_by[static_cast<int>(Match::kDoi)], "");
  text += row("  by title and year", c.duplicates_by[static_cast<int>(Match::kTitle)], "");
  text += row("short copies replaced", c.replaced,
              "(by a later copy with addresses, C1, or from the Web of Science, in their place)");
  text += row("records without UT", c.without_ut, "(found again by DOI or title only)");
  if (c.cut_short > 0) text += row("records cut short", c.cut_short, "(a file ends inside them; left out)");
  text += row("records written", c.written, "");
  for (int s = 0; s < downloads::kSourceCount; ++s)
    if (c.written_from[s] > 0)
      text += row("  from " + std::string(downloads::describe_source(static_cast<downloads::Source>(s))),
                  c.written_from[s], "");
  std::cerr << text;
  std::cerr.flush();
}

}  // namespace

int merge_command(const std::vector<std::string>& args) {
  Options options;
  if (const int status = read_arguments(args, options); status != kExitOk) return status;
  remove_temporaries_on_signal();
  if (!check_inputs(options.inputs)) return kExitFailure;
  Output out(options.output);
  if (!out.open()) return kExitFailure;
  Spool spool;
  if (!spool.open(out.dir())) {
    say("cannot keep the merged records in a temporary file in the folder " + quoted(out.folder()) + ": " +
        reason(spool.error()));
    return kExitFailure;
  }
  Merger merger(spool);
  for (const std::string& name : options.inputs)
    if (!merge_input(merger, name, out.folder())) return kExitFailure;
  merger.finish();
  out.expect_size(spool.end());
  if (!spool.copy_to([&out](std::string_view bytes) { return out.write(bytes); })) {
    if (!out.failed())
      say("cannot read back the merged records from their temporary file in the folder " +
          quoted(out.folder()) + ": " + reason(spool.error()));
    return kExitFailure;
  }
  if (!out.commit()) return kExitFailure;
  print_summary(merger.counts(), merger.inputs(), options.output);
  return kExitOk;
}

}  // namespace wos::merge
