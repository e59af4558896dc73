// The merge of downloads:
//   1. the arguments;
//   2. every input checked before anything is read (it can be opened, is no folder, is
//      not named twice) and OUT's temporary file made;
//   3. each file read in large pieces and split into lines; a line is classified by its
//      first bytes ("PT " opens a record, "ER" ends it, "UT " names it, FN and VR of the
//      first file form the header), and its bytes go to the record being read, to the
//      header, or nowhere;
//   4. at a record's end its UT decides: written, or dropped as a duplicate;
//   5. a file that is not a "Plain text" download fails the merge, with what it looks like;
//   6. EF, OUT renamed into place, the summary.
#include "merge/merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>
#include <unordered_set>

#include "values/exit_status.h"
#include "import/download_format.h"
#include "values/replacement_file.h"

namespace wos::merge {
namespace {

constexpr std::string_view kDefaultOutput = "data.txt";
constexpr std::size_t kReadChunk = 1 << 20;
// The first bytes of a line that are kept to classify it; a UT line is far shorter.
constexpr std::size_t kLineHead = 512;
// A longer record waits in a temporary file until its UT is known.
constexpr std::size_t kRecordInMemory = 4 << 20;

void say(const std::string& line) {
  std::cerr << "wos-collab merge: " << line << '\n';
  std::cerr.flush();
}

std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

std::string reason(int err) { return std::strerror(err); }

// What the summary tells.
struct Counts {
  std::uint64_t files = 0;
  std::uint64_t records_read = 0;
  std::uint64_t duplicates = 0;  // dropped: their UT was in a record written before
  std::uint64_t without_ut = 0;  // kept
  std::uint64_t written = 0;
};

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

// Every input can be opened for reading, is not a folder, and is named once (two names of
// one file, through a link for instance, count as one).
bool check_inputs(const std::vector<std::string>& names) {
  struct Seen {
    const std::string* name;
    dev_t dev;
    ino_t ino;
  };
  std::vector<Seen> seen;
  for (const std::string& name : names) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      const int err = errno;
      if (fd >= 0) ::close(fd);
      say("cannot read " + quoted(name) + ": " + reason(err));
      return false;
    }
    ::close(fd);
    if (S_ISDIR(st.st_mode)) {
      say(quoted(name) + " is a folder, not a download");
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
    int dir = AT_FDCWD;
    if (!folder.empty()) {
      dir_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir_fd_ < 0) return fail_with(reason(errno));
      dir = dir_fd_;
    }
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode)) return fail_with("it is a folder");
    if (!file_.open(dir, name)) return fail_with(reason(file_.error()));
    return true;
  }

  void write(std::string_view bytes) {
    if (!failed_ && !file_.write(bytes)) fail_with(reason(file_.error()));
  }

  bool commit() {
    if (failed_) return false;
    if (!file_.commit()) return fail_with(reason(file_.error()));
    return true;
  }

  bool failed() const { return failed_; }
  const std::string& path() const { return path_; }

 private:
  bool fail_with(const std::string& why) {
    if (!failed_) say("cannot write " + quoted(path_) + ": " + why);
    failed_ = true;
    return false;
  }

  std::string path_;
  int dir_fd_ = -1;
  ReplacementFile file_;
  bool failed_ = false;
};

// ---- Reading --------------------------------------------------------------------------------

// Reads until the buffer is full or the input ends; the bytes read, or -1 (errno set).
ssize_t read_full(int fd, std::vector<char>& buffer) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// A line holding the tag and nothing else but blanks and its line end ("ER", "EF").
bool is_tag_line(std::string_view line, std::string_view tag) {
  return line.starts_with(tag) && line.find_first_not_of(" \t\r\n", tag.size()) == std::string_view::npos;
}

// A line opening a field with this two-letter tag ("FN Clarivate ...", "VR 1.0").
bool has_tag(std::string_view line, std::string_view tag) {
  return line.starts_with(tag) && (line.size() == tag.size() || line[tag.size()] == ' ' ||
                                   line[tag.size()] == '\r' || line[tag.size()] == '\n');
}

// Without the blanks, tabs and line ends at either end.
std::string_view strip_space(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The record being read: its bytes, held until its end shows whether it is written. A
// record larger than kRecordInMemory moves to an anonymous temporary file.
class RecordBuffer {
 public:
  RecordBuffer() = default;
  RecordBuffer(const RecordBuffer&) = delete;
  RecordBuffer& operator=(const RecordBuffer&) = delete;
  ~RecordBuffer() { clear(); }

  // False, with error() set, when the temporary file failed.
  bool append(std::string_view bytes) {
    if (bytes.empty()) return true;
    tail_ += bytes.substr(bytes.size() - std::min<std::size_t>(2, bytes.size()));
    if (tail_.size() > 2) tail_.erase(0, tail_.size() - 2);
    if (spill_ == nullptr && memory_.size() + bytes.size() <= kRecordInMemory) {
      memory_.append(bytes);
      return true;
    }
    if (spill_ == nullptr) {
      spill_ = std::tmpfile();
      if (spill_ == nullptr) return fail();
      if (!put(memory_)) return false;
      memory_.clear();
    }
    return put(bytes);
  }

  void copy_to(Output& out) {
    if (spill_ == nullptr) {
      out.write(memory_);
      return;
    }
    if (std::fflush(spill_) != 0 || std::fseek(spill_, 0, SEEK_SET) != 0) {
      fail();
      return;
    }
    std::vector<char> chunk(kReadChunk);
    for (;;) {
      const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), spill_);
      out.write(std::string_view(chunk.data(), n));
      if (n < chunk.size()) break;
    }
    if (std::ferror(spill_) != 0) fail();
  }

  void clear() {
    memory_.clear();
    tail_.clear();
    if (spill_ != nullptr) std::fclose(spill_);
    spill_ = nullptr;
  }

  bool ends_with_line_end() const { return tail_.ends_with('\n'); }
  bool ends_with_crlf() const { return tail_ == "\r\n"; }
  int error() const { return error_; }

 private:
  bool put(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), spill_) != bytes.size()) return fail();
    return true;
  }
  bool fail() {
    if (error_ == 0) error_ = errno != 0 ? errno : EIO;
    return false;
  }

  std::string memory_;
  std::FILE* spill_ = nullptr;
  std::string tail_;  // the last two bytes
  int error_ = 0;
};

// ---- 3. and 4. Records ---------------------------------------------------------------------

class Merger {
 public:
  explicit Merger(Output& out) : out_(out), chunk_(kReadChunk) {}

  // Reads one file into OUT. False when it failed (the reason was written).
  bool add_file(const std::string& name);
  // Writes the EF line.
  void finish() { out_.write("EF" + newline_); }
  const Counts& counts() const { return counts_; }

 private:
  enum class Zone { kBeforeRecords, kRecord, kBetweenRecords };
  enum class Role { kRecordLine, kRecordEnd, kHeader, kDropped };

  bool read_file(int fd, const std::string& name, DownloadSniffer& sniffer);
  void feed(std::string_view bytes);
  void end_of_file();
  bool begin_line(std::string_view head, bool whole);
  void line_bytes(std::string_view piece);
  void end_line(bool had_lf, bool crlf);
  void start_record();
  void end_record();
  bool failed() const { return record_.error() != 0 || out_.failed(); }

  Output& out_;
  std::vector<char> chunk_;
  Counts counts_;
  std::unordered_set<std::string> written_uts_;
  RecordBuffer record_;
  std::string ut_;              // of the record being read
  std::string newline_ = "\n";  // line end of the first file, for the EF line
  bool first_file_ = true;

  // The file being read.
  Zone zone_ = Zone::kBeforeRecords;
  Role role_ = Role::kDropped;  // of the current line
  std::string head_;            // the current line's first bytes, while they are gathered
  bool in_head_ = true;
  bool wanted_ = false;  // the current line's bytes are kept
  char previous_byte_ = 0;
  std::string file_newline_;  // the file's first line end ("" until one was seen)
  std::uint64_t file_records_ = 0;
  std::uint64_t file_written_ = 0;
};

bool Merger::add_file(const std::string& name) {
  zone_ = Zone::kBeforeRecords;
  head_.clear();
  in_head_ = true;
  previous_byte_ = 0;
  file_newline_.clear();
  file_records_ = file_written_ = 0;

  const int fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    say("cannot read " + quoted(name) + ": " + reason(errno));
    return false;
  }
  DownloadSniffer sniffer;
  const bool read = read_file(fd, name, sniffer);
  ::close(fd);
  if (!read) return false;

  sniffer.finish();
  const DownloadKind kind = sniffer.kind();
  if (kind != DownloadKind::kPlainText) {
    say(quoted(name) + " is not a \"Plain text\" download: it " + std::string(describe_download(kind)) +
        ". Export the records again with " + std::string(kPlainTextExport) + " in the Web of Science.");
    return false;
  }
  end_of_file();
  if (failed()) {
    if (record_.error() != 0) say("cannot keep a record of " + quoted(name) + ": " + reason(record_.error()));
    return false;
  }
  ++counts_.files;
  if (!first_file_ && file_records_ > 0 && file_written_ == 0)
    say("note: every record of " + quoted(name) + " was in an earlier file");
  first_file_ = false;
  return true;
}

bool Merger::read_file(int fd, const std::string& name, DownloadSniffer& sniffer) {
  for (bool first = true;; first = false) {
    const ssize_t n = read_full(fd, chunk_);
    if (n < 0) {
      say("cannot read " + quoted(name) + ": " + reason(errno));
      return false;
    }
    std::string_view bytes(chunk_.data(), static_cast<std::size_t>(n));
    sniffer.feed(bytes);
    if (first) {
      // A spreadsheet or UTF-16 text is known from its first bytes: no need to read on.
      if (is_binary(sniffer.kind())) return true;
      bytes = without_bom(bytes);
    }
    feed(bytes);
    if (failed()) return true;
    if (static_cast<std::size_t>(n) < chunk_.size()) return true;
  }
}

// Splits the bytes into lines: each line's first bytes (up to kLineHead) are gathered to
// classify it, then its bytes are handed on in the pieces they come in.
void Merger::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto* lf = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
    const std::size_t part = lf != nullptr ? static_cast<std::size_t>(lf - bytes.data()) + 1 : bytes.size();
    std::string_view piece = bytes.substr(0, part);
    const bool crlf = lf != nullptr && (part >= 2 ? piece[part - 2] : previous_byte_) == '\r';
    previous_byte_ = piece.back();
    bytes.remove_prefix(part);
    if (in_head_) {
      const std::size_t take = std::min(kLineHead - head_.size(), piece.size());
      head_.append(piece.substr(0, take));
      piece.remove_prefix(take);
      const bool line_done = lf != nullptr && piece.empty();
      if (!line_done && head_.size() < kLineHead) continue;  // the input ended inside the head
      wanted_ = begin_line(head_, line_done);
      if (wanted_) line_bytes(head_);
      head_.clear();
      in_head_ = false;
    }
    if (wanted_ && !piece.empty()) line_bytes(piece);
    if (lf != nullptr) {
      end_line(true, crlf);
      in_head_ = true;
    }
  }
}

void Merger::end_of_file() {
  if (in_head_ && !head_.empty()) {
    wanted_ = begin_line(head_, true);
    if (wanted_) line_bytes(head_);
    head_.clear();
    end_line(false, false);
  } else if (!in_head_) {
    end_line(false, false);
  }
  in_head_ = true;
  if (zone_ == Zone::kRecord) end_record();
}

// Decides what the line is; `whole` when `head` is the whole line.
bool Merger::begin_line(std::string_view head, bool whole) {
  if (opens_record(head)) {
    if (zone_ == Zone::kRecord) end_record();  // a record without its ER line
    start_record();
    role_ = Role::kRecordLine;
    return true;
  }
  if (zone_ == Zone::kRecord) {
    if (whole && is_tag_line(head, "EF")) {  // the end of the file, and of a record without ER
      end_record();
      role_ = Role::kDropped;
      return false;
    }
    role_ = whole && is_tag_line(head, "ER") ? Role::kRecordEnd : Role::kRecordLine;
    if (ut_.empty() && whole && has_tag(head, "UT")) ut_ = std::string(strip_space(head.substr(2)));
    return true;
  }
  if (zone_ == Zone::kBeforeRecords && first_file_ && whole && (has_tag(head, "FN") || has_tag(head, "VR"))) {
    role_ = Role::kHeader;
    return true;
  }
  role_ = Role::kDropped;
  return false;
}

void Merger::line_bytes(std::string_view piece) {
  if (role_ == Role::kHeader) {
    out_.write(piece);
  } else if (role_ != Role::kDropped) {
    record_.append(piece);
  }
}

void Merger::end_line(bool had_lf, bool crlf) {
  if (had_lf && file_newline_.empty()) {
    file_newline_ = crlf ? "\r\n" : "\n";
    if (first_file_) newline_ = file_newline_;
  }
  if (role_ == Role::kHeader && !had_lf) out_.write(file_newline_.empty() ? "\n" : file_newline_);
  if (role_ == Role::kRecordEnd) end_record();
  role_ = Role::kDropped;
}

void Merger::start_record() {
  zone_ = Zone::kRecord;
  ut_.clear();
  record_.clear();
}

void Merger::end_record() {
  zone_ = Zone::kBetweenRecords;
  ++counts_.records_read;
  ++file_records_;
  if (!record_.ends_with_line_end()) record_.append(file_newline_.empty() ? "\n" : file_newline_);
  bool keep = true;
  if (ut_.empty()) {
    ++counts_.without_ut;
  } else if (!written_uts_.insert(ut_).second) {
    ++counts_.duplicates;
    keep = false;
  }
  if (keep) {
    record_.copy_to(out_);
    out_.write(record_.ends_with_crlf() ? "\r\n" : "\n");  // the empty line after a record
    ++counts_.written;
    ++file_written_;
  }
  record_.clear();
  ut_.clear();
}

// ---- 6. Summary ----------------------------------------------------------------------------

void print_summary(const Counts& c, const std::string& output) {
  const auto row = [](std::string_view what, std::uint64_t n, std::string_view note) {
    std::string s = "  " + std::string(what);
    const std::string number = std::to_string(n);
    s += std::string(std::max<std::size_t>(1, 30 - s.size() - number.size()), ' ');
    s += number;
    if (!note.empty()) s += "  " + std::string(note);
    return s + "\n";
  };
  std::string text = "wos-collab merge: " + std::to_string(c.files) + (c.files == 1 ? " file" : " files") +
                     " merged into " + output + "\n";
  text += row("records read", c.records_read, "");
  text += row("duplicates dropped", c.duplicates, "(their UT was in a record before them)");
  text += row("records without UT", c.without_ut, "(kept)");
  text += row("records written", c.written, "");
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
  Merger merger(out);
  for (const std::string& name : options.inputs)
    if (!merger.add_file(name)) return kExitFailure;
  merger.finish();
  if (!out.commit()) return kExitFailure;
  print_summary(merger.counts(), options.output);
  return kExitOk;
}

}  // namespace wos::merge
