// Reading downloads into records:
//   1. each file is read once, in large pieces, as a stream (a named pipe or a process
//      substitution as well as a file); the pieces go both to the check of what the file
//      is and to the splitting into lines;
//   2. a line is classified by its first bytes: "PT " opens a record, a line of a record
//      belongs to it, FN and VR lines before the first file's records form the header,
//      everything else is dropped; a glued first line ("FN ... VR ... PT J") is read as
//      the lines it stands for;
//   3. the line's bytes go on as they come, to the spool or nowhere, so a line of any
//      length is handled in the same memory; what needs the whole line is followed along
//      the way: whether it is "ER" or "EF" and nothing else but blanks, and the text of a
//      UT line;
//   4. at a record's end its UT decides: kept (first copy), dropped (a copy is kept
//      already), or kept in the place of the kept copy (that one has no C1, this one has).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "merge/internal.h"

namespace wos::merge {
namespace {

constexpr std::size_t kReadChunk = 1 << 20;
// The first bytes of a line that are gathered to classify it (the tag, after any bytes
// 0xFF/0xFE); the first line of a file is gathered whole as far as a glued one can go.
constexpr std::size_t kLineHead = 512;
constexpr std::size_t kFirstLineHead = kGluedLineLimit + 2;

constexpr std::string_view kBlanks = " \t\r\n";
// The most of a title, DOI, year or author line that is kept to find copies by.
constexpr std::size_t kCaptureLimit = 4096;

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

// A line opening a field with this two-letter tag ("FN Clarivate ...", "VR 1.0").
bool has_tag(std::string_view line, std::string_view tag) {
  return line.starts_with(tag) && (line.size() == tag.size() || line[tag.size()] == ' ' ||
                                   line[tag.size()] == '\r' || line[tag.size()] == '\n');
}

}  // namespace

Merger::Merger(Spool& spool) : spool_(spool), chunk_(kReadChunk) {}

// ---- 1. The file ---------------------------------------------------------------------------

bool Merger::add_file(int fd, const std::string& name, const std::string& spool_folder) {
  zone_ = Zone::kBeforeRecords;
  head_.clear();
  in_head_ = true;
  previous_byte_ = 0;
  file_newline_.clear();
  file_records_ = file_kept_ = 0;
  file_first_line_ = true;
  ++file_number_;
  const std::uint64_t cut_before = counts_.cut_short;
  if (!read_file(fd, name, spool_folder)) return false;
  if (counts_.cut_short > cut_before)
    say("note: " + quoted(name) +
        " ends inside a record (an interrupted download?); that record was left out, the whole ones before "
        "it "
        "were merged");
  ++counts_.files;
  inputs_.back().records = file_records_;
  if (!first_file_ && file_records_ > 0 && file_kept_ == 0)
    say("note: every record of " + quoted(name) + " was in an earlier file");
  first_file_ = false;
  return true;
}

// Reads the file in large pieces: its first piece tells which reader it needs.
bool Merger::read_file(int fd, const std::string& name, const std::string& spool_folder) {
  const auto spool_failed = [&] {
    say("cannot keep the merged records in a temporary file in the folder " + quoted(spool_folder) + ": " +
        reason(spool_.error()));
    return false;
  };
  DownloadSniffer sniffer;
  std::unique_ptr<downloads::RecordReader> reader;
  for (bool first = true;; first = false) {
    const ssize_t n = read_full(fd, chunk_);
    if (n < 0) {
      say("cannot read " + quoted(name) + ": " + reason(errno));
      return false;
    }
    std::string_view bytes(chunk_.data(), static_cast<std::size_t>(n));
    if (first) {
      sniffer.feed(bytes);
      const DownloadKind converted = sniffer.converted_kind();
      const auto sink = [this](const downloads::Record& record) { add_converted(record); };
      if (converted == DownloadKind::kTabDelimited) {
        reader = downloads::make_tab_delimited_reader(sink);
        file_source_ = downloads::Source::kWosTabDelimited;
      } else if (converted == DownloadKind::kScopusCsv) {
        reader = downloads::make_scopus_csv_reader(sink);
        file_source_ = downloads::Source::kScopusCsv;
      } else {
        file_source_ = downloads::Source::kWosPlainText;
        // A spreadsheet or UTF-16 text is known from its first bytes: no need to read on.
        if (is_binary(sniffer.kind())) break;
        bytes = without_bom(bytes);
      }
      inputs_.push_back({name, std::string(downloads::describe_source(file_source_)), 0});
      if (reader) write_header_lines();
    } else if (!reader) {
      sniffer.feed(bytes);
    }
    if (reader) {
      reader->feed(bytes);
      if (reader->failed()) break;
    } else {
      feed(bytes);
    }
    if (failed()) return spool_failed();
    if (static_cast<std::size_t>(n) < chunk_.size()) break;
  }
  if (reader) {
    reader->finish();
    if (failed()) return spool_failed();
    if (!reader->variant().empty()) inputs_.back().format += " (" + reader->variant() + ")";
    if (reader->failed()) {
      say(quoted(name) + " (" + inputs_.back().format + ") is damaged: " + reader->error() +
          "; nothing was written");
      return false;
    }
    return true;
  }
  sniffer.finish();
  const DownloadKind kind = sniffer.kind();
  if (kind != DownloadKind::kPlainText) {
    say(quoted(name) + " is not a \"Plain text\" download: it " + std::string(describe_download(kind)) +
        ". Export the records again with " + std::string(kPlainTextExport) + " in the Web of Science.");
    return false;
  }
  end_of_file();
  if (failed()) return spool_failed();
  return true;
}

// The FN and VR lines that open the merged text when its first file is not a "Plain text"
// download.
void Merger::write_header_lines() {
  if (!first_file_ || counts_.records_read > 0 || spool_.end() > 0) return;
  spool_.write("FN Clarivate Analytics Web of Science" + newline_ + "VR 1.0" + newline_);
}

void Merger::finish() {
  spool_.write("EF" + newline_);
  for (const Kept& k : kept_) ++counts_.written_from[static_cast<int>(k.source)];
}

// ---- 2. and 3. Lines -------------------------------------------------------------------------

// Splits the bytes into lines: each line's first bytes are gathered to classify it, then
// its bytes are handed on in the pieces they come in.
void Merger::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto* lf = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
    const std::size_t part = lf != nullptr ? static_cast<std::size_t>(lf - bytes.data()) + 1 : bytes.size();
    std::string_view piece = bytes.substr(0, part);
    const bool crlf = lf != nullptr && (part >= 2 ? piece[part - 2] : previous_byte_) == '\r';
    previous_byte_ = piece.back();
    bytes.remove_prefix(part);
    if (in_head_) {
      const std::size_t limit = file_first_line_ ? kFirstLineHead : kLineHead;
      const std::size_t take = std::min(limit - head_.size(), piece.size());
      head_.append(piece.substr(0, take));
      piece.remove_prefix(take);
      const bool line_done = lf != nullptr && piece.empty();
      if (!line_done && head_.size() < limit) continue;  // the input ended inside the head
      in_head_ = false;
      if (file_first_line_ && line_done) {
        file_first_line_ = false;
        first_line(head_, true, crlf);
        head_.clear();
        in_head_ = true;
        continue;
      }
      file_first_line_ = false;
      begin_line(head_);
      line_bytes(head_);
      head_.clear();
    }
    line_bytes(piece);
    if (lf != nullptr) {
      end_line(true, crlf);
      in_head_ = true;
    }
  }
}

void Merger::end_of_file() {
  if (in_head_ && !head_.empty()) {
    if (file_first_line_) {
      first_line(head_, false, false);
    } else {
      begin_line(head_);
      line_bytes(head_);
      end_line(false, false);
    }
  } else if (!in_head_) {
    end_line(false, false);
  }
  head_.clear();
  in_head_ = true;
  if (zone_ == Zone::kRecord) {  // neither its ER line nor an EF line came: the file is cut short
    spool_.cut(record_start_);
    zone_ = Zone::kBetweenRecords;
    ++counts_.cut_short;
  }
}

// The whole first line of a file: a glued one is read as its pieces, each ended as the
// line is.
void Merger::first_line(std::string_view line, bool had_lf, bool crlf) {
  std::string_view text = line;
  if (had_lf) text.remove_suffix(crlf ? 2 : 1);
  const std::vector<std::string_view> pieces = glued_first_line(text);
  if (pieces.empty()) {
    whole_line(line, had_lf, crlf);
    return;
  }
  const std::string_view line_end = line.substr(text.size());
  const std::string newline = had_lf ? std::string(line_end) : "\n";
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
    whole_line(std::string(pieces[i]) + newline, true, crlf);
  whole_line(std::string(pieces.back()) + std::string(line_end), had_lf, crlf);
}

void Merger::whole_line(std::string_view line, bool had_lf, bool crlf) {
  begin_line(line);
  line_bytes(line);
  end_line(had_lf, crlf);
}

// Decides what the line is from its first bytes.
void Merger::begin_line(std::string_view head) {
  line_length_ = 0;
  tag_ = Tag::kOther;
  capture_ = nullptr;
  blank_after_tag_ = true;
  if (opens_record(head)) {
    if (zone_ == Zone::kRecord) end_record();  // a record without its ER line
    start_record();
    role_ = Role::kRecordLine;
  } else if (zone_ == Zone::kRecord) {
    role_ = Role::kRecordLine;
    if (head.size() >= 2) {  // the tag, tested letter by letter: this runs for every line
      const char a = head[0];
      const char b = head[1];
      const bool opens_field = head.size() == 2 || head[2] == ' ' || head[2] == '\r' || head[2] == '\n';
      const bool continues = a == ' ' && b == ' ' && head.size() >= 3 && head[2] == ' ';
      if (!continues) in_title_ = false;
      if (a == 'E' && b == 'R') {
        tag_ = Tag::kRecordEnd;
      } else if (a == 'E' && b == 'F') {
        tag_ = Tag::kFileEnd;
      } else if (a == 'U' && b == 'T' && opens_field && ut_.empty()) {
        tag_ = Tag::kAccessionNumber;
      } else if (a == 'C' && b == '1' && opens_field) {
        has_addresses_ = true;
      } else if (!opens_field && !continues) {
      } else if (continues && in_title_) {
        tag_ = Tag::kCapture;
        capture_ = &title_text_;
        title_text_ += ' ';
      } else if (a == 'T' && b == 'I' && title_text_.empty()) {
        tag_ = Tag::kCapture;
        capture_ = &title_text_;
        in_title_ = true;
      } else if (a == 'D' && b == 'I' && doi_text_.empty()) {
        tag_ = Tag::kCapture;
        capture_ = &doi_text_;
      } else if (a == 'P' && b == 'Y' && year_text_.empty()) {
        tag_ = Tag::kCapture;
        capture_ = &year_text_;
      } else if (a == 'A' && b == 'U' && author_text_.empty()) {
        tag_ = Tag::kCapture;
        capture_ = &author_text_;
      }
    }
  } else if (zone_ == Zone::kBeforeRecords && first_file_ && (has_tag(head, "FN") || has_tag(head, "VR"))) {
    role_ = Role::kHeader;
  } else {
    role_ = Role::kDropped;
  }
  line_start_ = spool_.end();
  tail_before_line_ = record_tail_;
}

void Merger::line_bytes(std::string_view piece) {
  if (piece.empty() || role_ == Role::kDropped) return;
  if (tag_ != Tag::kOther) {
    // The bytes after the two-letter tag.
    const std::string_view after_tag =
        line_length_ >= 2 ? piece : piece.substr(std::min<std::size_t>(piece.size(), 2 - line_length_));
    if (tag_ == Tag::kAccessionNumber)
      ut_text_ += after_tag;
    else if (tag_ == Tag::kCapture)
      capture_->append(after_tag.substr(0, kCaptureLimit - std::min(kCaptureLimit, capture_->size())));
    else
      blank_after_tag_ = blank_after_tag_ && after_tag.find_first_not_of(kBlanks) == std::string_view::npos;
  }
  line_length_ += piece.size();
  if (role_ == Role::kHeader)
    spool_.write(piece);
  else
    append_to_record(piece);
}

void Merger::end_line(bool had_lf, bool crlf) {
  if (had_lf && file_newline_.empty()) {
    file_newline_ = crlf ? "\r\n" : "\n";
    if (first_file_) newline_ = file_newline_;
  }
  if (role_ == Role::kHeader && !had_lf) spool_.write(file_newline_.empty() ? "\n" : file_newline_);
  if (tag_ == Tag::kAccessionNumber) {
    ut_ = downloads::trim(ut_text_);
    ut_text_.clear();
  } else if (tag_ == Tag::kFileEnd && blank_after_tag_) {
    // The end of the file, and of a record without its ER line: the EF line is no part of
    // the record.
    spool_.cut(line_start_);
    record_tail_ = tail_before_line_;
    end_record();
  } else if (tag_ == Tag::kRecordEnd && blank_after_tag_) {
    end_record();
  }
  role_ = Role::kDropped;
  tag_ = Tag::kOther;
}

// ---- 4. Records -------------------------------------------------------------------------------

void Merger::start_record() {
  zone_ = Zone::kRecord;
  record_start_ = spool_.end();
  record_tail_ = {};
  ut_.clear();
  has_addresses_ = false;
  doi_text_.clear();
  title_text_.clear();
  year_text_.clear();
  author_text_.clear();
  in_title_ = false;
}

void Merger::append_to_record(std::string_view bytes) {
  spool_.write(bytes);
  record_tail_.add(bytes);
}

void Merger::end_record() {
  zone_ = Zone::kBetweenRecords;
  if (!record_tail_.line_end()) append_to_record(file_newline_.empty() ? "\n" : file_newline_);
  settle(keys_of(ut_, doi_text_, title_text_, year_text_, author_text_, has_addresses_));
}

// The keys a record is found by among the others, from its fields as it has them.
Merger::Keys Merger::keys_of(std::string_view ut, std::string_view doi, std::string_view title,
                             std::string_view year, std::string_view author, bool has_addresses) const {
  Keys keys;
  keys.ut = std::string(ut);
  keys.doi = downloads::doi_key(doi);
  const std::string title_key = downloads::title_key(title);
  year = downloads::trim(year);
  if (!title_key.empty() && !year.empty()) keys.title = title_key + '|' + std::string(year);
  keys.surname = downloads::surname_key(author);
  keys.has_addresses = has_addresses;
  keys.source = file_source_;
  return keys;
}

// A record of another export, as a "Plain text" record.
void Merger::add_converted(const downloads::Record& record) {
  if (failed()) return;
  start_record();
  append_to_record(downloads::plain_text_record(record, newline_));
  zone_ = Zone::kBetweenRecords;
  settle(keys_of(record.first("UT"), record.first("DI"), record.first("TI"), record.first("PY"),
                 record.first("AU"), record.find("C1") != nullptr));
}

namespace {

// Which copy is kept: addresses first, then the Web of Science.
int score(bool has_addresses, downloads::Source source) {
  return (has_addresses ? 2 : 0) + (downloads::from_web_of_science(source) ? 1 : 0);
}

}  // namespace

bool Merger::may_match(const Kept& kept, const Keys& keys) const {
  if (kept.file == file_number_) return false;  // records of one export are told apart by their UTs
  if (!keys.ut.empty() && (downloads::from_web_of_science(keys.source) ? kept.wos_ut : kept.scopus_ut))
    return false;  // both have UTs of one database, and they differ
  return true;
}

std::size_t Merger::find_copy(const Keys& keys, Match& how) const {
  if (!keys.ut.empty()) {
    if (const auto it = by_ut_.find(keys.ut); it != by_ut_.end()) {
      how = Match::kUt;
      return it->second;
    }
  }
  if (!keys.doi.empty()) {
    const auto [from, to] = by_doi_.equal_range(keys.doi);
    for (auto it = from; it != to; ++it) {
      if (may_match(kept_[it->second], keys)) {
        how = Match::kDoi;
        return it->second;
      }
    }
  }
  if (!keys.title.empty()) {
    const auto [from, to] = by_title_.equal_range(keys.title);
    for (auto it = from; it != to; ++it) {
      const Kept& k = kept_[it->second];
      if (may_match(k, keys) && (k.surname.empty() || keys.surname.empty() || k.surname == keys.surname)) {
        how = Match::kTitle;
        return it->second;
      }
    }
  }
  return kNone;
}

std::string_view Merger::keep_key(std::string_view key) {
  constexpr std::size_t kBlock = 1 << 16;
  if (key.size() > keys_room_) {
    const std::size_t size = std::max(kBlock, key.size());
    keys_.push_back(std::make_unique_for_overwrite<char[]>(size));
    keys_room_ = size;
    keys_block_ = size;
  }
  char* const at = keys_.back().get() + (keys_block_ - keys_room_);
  std::copy(key.begin(), key.end(), at);
  keys_room_ -= key.size();
  return {at, key.size()};
}

void Merger::note_keys(std::size_t index, const Keys& keys) {
  Kept& k = kept_[index];
  if (!keys.ut.empty()) {
    if (!by_ut_.contains(keys.ut)) by_ut_.emplace(keep_key(keys.ut), index);
    (downloads::from_web_of_science(keys.source) ? k.wos_ut : k.scopus_ut) = true;
  }
  if (!keys.doi.empty() && !k.has_doi) {
    by_doi_.emplace(keep_key(keys.doi), index);
    k.has_doi = true;
  }
  if (!keys.title.empty() && !k.has_title) {
    by_title_.emplace(keep_key(keys.title), index);
    k.has_title = true;
  }
  if (k.surname.empty()) k.surname = keys.surname;
}

// At a record's end, with the record at the spool's end: kept as a new record, dropped as
// a copy of one kept already, or kept in the place of that one's copy.
void Merger::settle(const Keys& keys) {
  ++counts_.records_read;
  ++file_records_;
  if (keys.ut.empty()) ++counts_.without_ut;
  Match how = Match::kUt;
  const std::size_t index = find_copy(keys, how);
  const int this_score = score(keys.has_addresses, keys.source);
  if (index != kNone) {
    ++counts_.duplicates;
    ++counts_.duplicates_by[static_cast<int>(how)];
    note_keys(index, keys);
    if (this_score <= kept_[index].score) {
      spool_.cut(record_start_);
      return;
    }
  }
  spool_.write(record_tail_.crlf() ? "\r\n" : "\n");  // the empty line after a record
  ++file_kept_;
  const Range here{record_start_, spool_.end() - record_start_};
  if (index == kNone) {
    ++counts_.written;
    Kept k;
    k.slot = here;
    k.file = file_number_;
    k.score = this_score;
    k.source = keys.source;
    kept_.push_back(std::move(k));
    note_keys(kept_.size() - 1, keys);
    return;
  }
  Kept& k = kept_[index];
  if (k.replacement == kNone)
    k.replacement = spool_.replace(k.slot, here);
  else
    spool_.replace_again(k.replacement, here);
  k.score = this_score;
  k.source = keys.source;
  ++counts_.replaced;
}

}  // namespace wos::merge
