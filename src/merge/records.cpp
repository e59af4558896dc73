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

#include "merge/internal.h"

namespace wos::merge {
namespace {

constexpr std::size_t kReadChunk = 1 << 20;
// The first bytes of a line that are gathered to classify it (the tag, after any bytes
// 0xFF/0xFE); the first line of a file is gathered whole as far as a glued one can go.
constexpr std::size_t kLineHead = 512;
constexpr std::size_t kFirstLineHead = kGluedLineLimit + 2;

constexpr std::string_view kBlanks = " \t\r\n";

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

// Without the blanks, tabs and line ends at either end.
std::string_view strip_space(std::string_view s) {
  const std::size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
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

  const auto spool_failed = [&] {
    say("cannot keep the merged records in a temporary file in the folder " + quoted(spool_folder) + ": " +
        reason(spool_.error()));
    return false;
  };
  DownloadSniffer sniffer;
  if (!read_file(fd, name, sniffer)) return false;
  if (failed()) return spool_failed();
  sniffer.finish();
  const DownloadKind kind = sniffer.kind();
  if (kind != DownloadKind::kPlainText) {
    say(quoted(name) + " is not a \"Plain text\" download: it " + std::string(describe_download(kind)) +
        ". Export the records again with " + std::string(kPlainTextExport) + " in the Web of Science.");
    return false;
  }
  end_of_file();
  if (failed()) return spool_failed();
  ++counts_.files;
  if (!first_file_ && file_records_ > 0 && file_kept_ == 0)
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
    if (failed() || static_cast<std::size_t>(n) < chunk_.size()) return true;
  }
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
  if (zone_ == Zone::kRecord) end_record();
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
      if (a == 'E' && b == 'R') {
        tag_ = Tag::kRecordEnd;
      } else if (a == 'E' && b == 'F') {
        tag_ = Tag::kFileEnd;
      } else if (a == 'U' && b == 'T' && opens_field && ut_.empty()) {
        tag_ = Tag::kAccessionNumber;
      } else if (a == 'C' && b == '1' && opens_field) {
        has_addresses_ = true;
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
    ut_ = strip_space(ut_text_);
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
}

void Merger::append_to_record(std::string_view bytes) {
  spool_.write(bytes);
  record_tail_.add(bytes);
}

void Merger::end_record() {
  zone_ = Zone::kBetweenRecords;
  ++counts_.records_read;
  ++file_records_;
  if (!record_tail_.line_end()) append_to_record(file_newline_.empty() ? "\n" : file_newline_);

  Kept* kept = nullptr;
  bool replaces = false;
  if (ut_.empty()) {
    ++counts_.without_ut;
  } else if (auto [it, is_new] = kept_.try_emplace(ut_); is_new) {
    kept = &it->second;
  } else if (!it->second.has_addresses && has_addresses_) {
    kept = &it->second;
    replaces = true;
  } else {
    ++counts_.duplicates;
    spool_.cut(record_start_);
    return;
  }
  spool_.write(record_tail_.crlf() ? "\r\n" : "\n");  // the empty line after a record
  ++file_kept_;
  if (kept == nullptr) {
    ++counts_.written;
    return;
  }
  const Range here{record_start_, spool_.end() - record_start_};
  if (replaces) {
    spool_.replace(kept->place, here);
    ++counts_.duplicates;
    ++counts_.replaced;
  } else {
    ++counts_.written;
  }
  kept->place = here;
  kept->has_addresses = has_addresses_;
}

}  // namespace wos::merge
