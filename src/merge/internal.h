// The parts of the merge (merge/merge.h), shared by its files:
//   merge.cpp    the command: arguments, the inputs, OUT, the summary;
//   records.cpp  the reading of the downloads, line by line, into records kept or dropped;
//   spool.cpp    the merged text on its way to OUT, where a fuller copy takes the place
//                of an earlier one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "downloads/download_format.h"

namespace wos::merge {

// One line on standard error, after "wos-collab merge: ".
void say(const std::string& line);
std::string quoted(std::string_view name);
std::string reason(int err);

// What the summary tells. records_read = written + duplicates.
struct Counts {
  std::uint64_t files = 0;
  std::uint64_t records_read = 0;
  std::uint64_t duplicates = 0;  // copies dropped because another copy of their UT is kept
  std::uint64_t replaced = 0;    // of those, first copies without C1 whose place a later copy with C1 took
  std::uint64_t without_ut = 0;  // kept
  std::uint64_t written = 0;
};

// A stretch of the spool.
struct Range {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The merged text on its way to OUT: an unnamed temporary file in OUT's folder, written in
// the order the inputs are read, the record being read always at its end (so a duplicate
// is dropped by cutting it off again). A later copy that replaces an earlier one stays
// where it was read; at the end OUT is written from the spool in order, with each replaced
// copy's place given to its replacement and the replacements left out where they stand.
// Memory: a write buffer and one entry per replacement, whatever the size of the inputs.
// As OUT is written the spool's space is given back behind it, where the file system lets
// holes be punched, so the folder holds little more than OUT at any moment.
class Spool {
 public:
  Spool() = default;
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  ~Spool();

  // Makes the file in the folder `dir_fd` names. False, with error() set, when it cannot.
  bool open(int dir_fd);
  // The number of bytes written (and not cut off).
  std::uint64_t end() const { return flushed_ + buffer_.size(); }
  // Appends bytes; false, with error() set, when the file cannot take them.
  bool write(std::string_view bytes) {
    if (error_ != 0 || (buffer_.size() + bytes.size() > kBufferSize && !flush())) return false;
    buffer_.append(bytes);
    return true;
  }
  // Forgets the bytes from `at` (not before a byte already handed to replace()) on.
  void cut(std::uint64_t at);
  // The copy in `slot` is to be replaced by the copy in `copy`, which comes after it.
  void replace(Range slot, Range copy) { replacements_.push_back({slot, copy}); }
  // Hands the merged text to `out` in pieces, in order. False when the spool could not
  // be read (error() set) or `out` returned false.
  bool copy_to(const std::function<bool(std::string_view)>& out);
  int error() const { return error_; }

 private:
  static constexpr std::size_t kBufferSize = 1 << 20;
  struct Replacement {
    Range slot;
    Range copy;
  };
  bool flush();
  bool copy_range(std::uint64_t from, std::uint64_t to, const std::function<bool(std::string_view)>& out,
                  bool walk);
  void give_back(std::uint64_t up_to);
  bool fail(int err);

  int fd_ = -1;
  int error_ = 0;
  std::uint64_t flushed_ = 0;  // bytes on the file
  std::string buffer_;         // bytes after them
  std::vector<Replacement> replacements_;
  std::vector<char> chunk_;       // for copy_to
  std::uint64_t given_back_ = 0;  // copy_to: the spool before this offset is no longer needed
  bool can_give_back_ = true;
};

// The last two bytes of what was handed on (0 where there were fewer).
struct LastTwo {
  char before_last = 0;
  char last = 0;
  void add(std::string_view bytes) {
    if (bytes.empty()) return;
    before_last = bytes.size() >= 2 ? bytes[bytes.size() - 2] : last;
    last = bytes.back();
  }
  bool line_end() const { return last == '\n'; }
  bool crlf() const { return before_last == '\r' && last == '\n'; }
};

// Reads downloads one after the other into the spool: the first file's FN and VR lines,
// then every record, each from its "PT " line to its "ER" line as it stands; a record
// whose UT is kept already is dropped, unless that kept copy has no C1 line and this one
// has: then this copy takes its place.
class Merger {
 public:
  explicit Merger(Spool& spool);

  // Reads one download from `fd` (named `name` in messages). False when it failed: it is
  // not a "Plain text" download, or it or the spool could not be read or written (the
  // reason was written).
  bool add_file(int fd, const std::string& name, const std::string& spool_folder);
  // Writes the EF line that ends the merged text.
  void finish() { spool_.write("EF" + newline_); }
  const Counts& counts() const { return counts_; }

 private:
  enum class Zone { kBeforeRecords, kRecord, kBetweenRecords };
  enum class Role { kRecordLine, kHeader, kDropped };
  enum class Tag { kOther, kRecordEnd, kFileEnd, kAccessionNumber };

  // The copy of a UT that is kept: whether it has addresses, and where it is in the spool.
  struct Kept {
    Range place;
    bool has_addresses = false;
  };

  bool read_file(int fd, const std::string& name, DownloadSniffer& sniffer);
  void feed(std::string_view bytes);
  void end_of_file();
  void first_line(std::string_view head, bool had_lf, bool crlf);
  void whole_line(std::string_view line, bool had_lf, bool crlf);
  void begin_line(std::string_view head);
  void line_bytes(std::string_view piece);
  void end_line(bool had_lf, bool crlf);
  void start_record();
  void end_record();
  void append_to_record(std::string_view bytes);
  bool failed() const { return spool_.error() != 0; }

  Spool& spool_;
  std::vector<char> chunk_;
  Counts counts_;
  std::unordered_map<std::string, Kept> kept_;  // by UT
  std::string newline_ = "\n";                  // line end of the first file, for the EF line
  bool first_file_ = true;

  // The file being read.
  std::string file_newline_;  // the file's first line end ("" until one was seen)
  std::uint64_t file_records_ = 0;
  std::uint64_t file_kept_ = 0;
  bool file_first_line_ = true;
  Zone zone_ = Zone::kBeforeRecords;

  // The record being read.
  std::uint64_t record_start_ = 0;  // in the spool
  LastTwo record_tail_;
  std::string ut_;
  bool has_addresses_ = false;

  // The line being read.
  std::string head_;  // its first bytes, while they are gathered
  bool in_head_ = true;
  char previous_byte_ = 0;
  Role role_ = Role::kDropped;
  Tag tag_ = Tag::kOther;
  std::uint64_t line_length_ = 0;  // bytes of the line handed on so far
  std::uint64_t line_start_ = 0;   // in the spool
  LastTwo tail_before_line_;       // the record's last two bytes before the line
  bool blank_after_tag_ = true;    // nothing but blanks, tabs and line ends after the tag so far
  std::string ut_text_;            // the text of a UT line
};

}  // namespace wos::merge
