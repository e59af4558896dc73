// The parts of the merge (merge/merge.h), shared by its files:
//   merge.cpp    the command: arguments, the inputs, OUT, the summary;
//   records.cpp  the reading of the downloads, line by line, into records kept or dropped;
//   spool.cpp    the merged text on its way to OUT, where a fuller copy takes the place
//                of an earlier one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "downloads/download_format.h"
#include "downloads/readers.h"
#include "downloads/record.h"

namespace wos::merge {

// One line on standard error, after "wos-collab merge: ".
void say(const std::string& line);
std::string quoted(std::string_view name);
std::string reason(int err);

// How a copy was found to be one of a record read before.
enum class Match { kUt, kDoi, kTitle };
inline constexpr int kMatchCount = 3;

// What the summary tells. records_read = written + duplicates.
struct Counts {
  std::uint64_t files = 0;
  std::uint64_t records_read = 0;
  std::uint64_t duplicates = 0;  // copies dropped because another copy of their record is kept
  std::uint64_t duplicates_by[kMatchCount] = {};
  std::uint64_t replaced = 0;  // of those, copies whose place a fuller later copy took
  std::uint64_t without_ut = 0;
  std::uint64_t cut_short = 0;  // records a file ends inside of, left out
  std::uint64_t written = 0;
  std::uint64_t written_from[downloads::kSourceCount] = {};
};

// One input, for the summary.
struct InputSummary {
  std::string name;
  std::string format;  // "Web of Science plain text", "Scopus CSV (newer layout)", ...
  std::uint64_t records = 0;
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
  // Returns the replacement's number.
  std::size_t replace(Range slot, Range copy) {
    replacements_.push_back({slot, copy});
    return replacements_.size() - 1;
  }
  // The replacement `number` takes `copy`, which comes after its earlier copy, instead:
  // the earlier copy is left out too.
  void replace_again(std::size_t number, Range copy) {
    dropped_.push_back(replacements_[number].copy);
    replacements_[number].copy = copy;
  }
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
  std::vector<Range> dropped_;    // earlier replacements that a later one took the place of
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
// then every record. A "Plain text" record goes from its "PT " line to its "ER" line as it
// stands; a record of another export is read by its reader (downloads/readers.h) and
// written as a "Plain text" record. A record a file ends inside of (an interrupted
// download) is left out.
//
// Copies of one record: the same UT; else the same DOI; else the same title (its letters
// and digits) and year, and the same first author's surname where both have one. DOI and
// title are not looked at between records that have UTs of the same database (the UTs
// tell them apart), nor between records of one file. Of the copies the fullest is kept, in
// the place of the first: a copy with addresses (C1) before one without, then one from the
// Web of Science before one from Scopus, then the first read.
class Merger {
 public:
  explicit Merger(Spool& spool);

  // Reads one download from `fd` (named `name` in messages). False when it failed: it is
  // not a "Plain text" download, or it or the spool could not be read or written (the
  // reason was written).
  bool add_file(int fd, const std::string& name, const std::string& spool_folder);
  // Writes the EF line that ends the merged text.
  void finish();
  const Counts& counts() const { return counts_; }
  const std::vector<InputSummary>& inputs() const { return inputs_; }

 private:
  enum class Zone { kBeforeRecords, kRecord, kBetweenRecords };
  enum class Role { kRecordLine, kHeader, kDropped };
  enum class Tag { kOther, kRecordEnd, kFileEnd, kAccessionNumber, kCapture };

  // What finds a record's copies, and what decides which copy is kept.
  struct Keys {
    std::string ut;
    std::string doi;
    std::string title;  // with the year
    std::string surname;
    bool has_addresses = false;
    downloads::Source source = downloads::Source::kWosPlainText;
  };

  // A record that is kept: where its first copy is in the spool, the copy in its place.
  struct Kept {
    Range slot;
    std::size_t replacement = kNone;  // the spool's replacement of the slot
    std::string surname;
    std::uint32_t file = 0;  // of the first copy
    int score = 0;           // of the copy kept
    downloads::Source source = downloads::Source::kWosPlainText;
    bool wos_ut = false;     // a copy with a Web of Science UT was read
    bool scopus_ut = false;  // a copy with a Scopus EID was read
    bool has_doi = false;
    bool has_title = false;
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  bool read_file(int fd, const std::string& name, const std::string& spool_folder);
  void add_converted(const downloads::Record& record);
  void write_header_lines();
  Keys keys_of(std::string_view ut, std::string_view doi, std::string_view title, std::string_view year,
               std::string_view author, bool has_addresses) const;
  void settle(const Keys& keys);
  std::size_t find_copy(const Keys& keys, Match& how) const;
  bool may_match(const Kept& kept, const Keys& keys) const;
  void note_keys(std::size_t index, const Keys& keys);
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
  std::vector<InputSummary> inputs_;
  std::vector<Kept> kept_;
  // The keys themselves are kept in blocks of keys_, the maps holding views of them (a
  // key costs its bytes, not a string's own allocation).
  std::string_view keep_key(std::string_view key);
  std::vector<std::unique_ptr<char[]>> keys_;
  std::size_t keys_block_ = 0;  // the size of the last block
  std::size_t keys_room_ = 0;   // bytes free at its end
  std::unordered_map<std::string_view, std::size_t> by_ut_;
  std::unordered_multimap<std::string_view, std::size_t> by_doi_;
  std::unordered_multimap<std::string_view, std::size_t> by_title_;
  std::string newline_ = "\n";  // line end of the first file, for the EF line
  bool first_file_ = true;
  std::uint32_t file_number_ = 0;
  downloads::Source file_source_ = downloads::Source::kWosPlainText;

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
  std::string doi_text_;  // of a plain-text record: its DI, TI, PY and first AU line
  std::string title_text_;
  std::string year_text_;
  std::string author_text_;
  bool in_title_ = false;  // the last field opened is TI

  // The line being read.
  std::string head_;  // its first bytes, while they are gathered
  bool in_head_ = true;
  char previous_byte_ = 0;
  Role role_ = Role::kDropped;
  Tag tag_ = Tag::kOther;
  std::uint64_t line_length_ = 0;   // bytes of the line handed on so far
  std::uint64_t line_start_ = 0;    // in the spool
  LastTwo tail_before_line_;        // the record's last two bytes before the line
  bool blank_after_tag_ = true;     // nothing but blanks, tabs and line ends after the tag so far
  std::string ut_text_;             // the text of a UT line
  std::string* capture_ = nullptr;  // kCapture: where the line's text goes
};

}  // namespace wos::merge
