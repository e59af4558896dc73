// Text transfer between the current table and a text file: SDF export and import, and
// the delimited export.
//
// Export: the chosen fields of every record that is not marked deleted, in the order of
// the controlling index (a unique index visits each key once), one line each, ending CR
// LF; the byte 0x1A after the last line; an empty file when no line was written.
// Import (SDF): every line of the file, CR LF being the only line end, becomes one
// appended record laid out as all fields of the table; a line longer than the record
// gives its first bytes and the next line is found after the next CR LF.
//
// Both directions stream through 1 MB buffers; records go through the table's own
// gathered writes, so no line costs a system call of its own.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tablestore/dbf.h"
#include "tablestore/tablestore.h"
#include "tablestore/workarea.h"
#include "tablestore/writeback.h"
#include "values/failure.h"
#include "values/files.h"

namespace wos {
namespace {

constexpr const char* kExportOperation = "COPY TO";
constexpr const char* kImportOperation = "APPEND FROM";
constexpr const char* kTextExtension = ".txt";
constexpr std::string_view kLineEnd = "\r\n";
constexpr char kEndOfFileByte = 0x1A;
constexpr char kQuote = '"';
constexpr char kSeparator = ',';
constexpr std::size_t kBufferBytes = 1 << 20;
// An SDF line is read in pieces of the record length plus this many bytes.
constexpr std::size_t kLineSlack = 4;

// ---- Files -------------------------------------------------------------------------------

// The text file being written, buffered; a failed write is raised once and the rest of
// the output dropped.
class TextWriter {
 public:
  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Creates the file anew, never through a link left under its name; "Create error"
  // with retry. False when given up.
  bool create(const std::string& path) {
    path_ = path;
    for (;;) {
      fd_ = create_new_file(path);
      if (fd_ >= 0) return true;
      if (!dbf::raise_wants_retry(dbf::kCreateFailure, path, {}, dbf::os_code_of(errno))) return false;
    }
  }

  void put(std::string_view bytes) {
    if (!ok_) return;
    buffer_.append(bytes);
    if (buffer_.size() >= kBufferBytes) flush();
  }

  bool ok() const { return ok_; }

  // Writes what is buffered, the end-of-file byte when asked, and closes the file.
  bool finish(bool end_of_file_byte) {
    if (end_of_file_byte) put(std::string_view(&kEndOfFileByte, 1));
    flush();
    write_back_.closing();
    ::close(fd_);
    fd_ = -1;
    return ok_;
  }

 private:
  void flush() {
    std::size_t done = 0;
    while (ok_ && done < buffer_.size()) {
      const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok_ = false;
        dbf::raise_wants_retry(dbf::kWriteFailure, path_, {}, n < 0 ? dbf::os_code_of(errno) : 0);
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (ok_) write_back_.wrote(fd_, done, path_);
    buffer_.clear();
  }

  std::string path_;
  int fd_ = -1;
  WriteBack write_back_;
  std::string buffer_;
  bool ok_ = true;
};

// The text file being read, through a window that is refilled in large reads.
class TextReader {
 public:
  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Opens the file for reading; "Open error" with retry. False when given up.
  bool open(const std::string& path) {
    path_ = path;
    for (;;) {
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ >= 0) return true;
      if (!dbf::raise_wants_retry(dbf::kOpenFailure, path, {}, dbf::os_code_of(errno))) return false;
    }
  }

  // Makes at least `want` bytes available unless the file ends first; returns how many
  // are available.
  std::size_t fill(std::size_t want) {
    if (end_ - begin_ >= want || at_end_) return end_ - begin_;
    if (end_ > begin_) std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    if (buffer_.size() < std::max(want, kBufferBytes)) buffer_.resize(std::max(want, kBufferBytes));
    while (end_ < want && !at_end_) {
      const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        dbf::raise_wants_retry(dbf::kRecordReadFailure, path_, {}, dbf::os_code_of(errno));
        failed_ = true;
      }
      if (n <= 0) {
        at_end_ = true;
        break;
      }
      end_ += static_cast<std::size_t>(n);
    }
    return end_ - begin_;
  }

  const char* data() const { return buffer_.data() + begin_; }
  void consume(std::size_t n) { begin_ += n; }
  bool failed() const { return failed_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool at_end_ = false;
  bool failed_ = false;
};

// Position of the first CR LF lying wholly within bytes [0, n), or npos.
std::size_t find_line_end(const char* p, std::size_t n) {
  const std::string_view s(p, n);
  return s.find(kLineEnd);
}

// ---- Fields ------------------------------------------------------------------------------

// Field indexes to export: the listed names that are fields, in list order; all fields
// for an empty list.
std::vector<int> export_fields(const Table& t, const std::vector<Text>& names) {
  std::vector<int> out;
  if (names.empty()) {
    for (std::size_t i = 0; i < t.fields().size(); ++i) out.push_back(static_cast<int>(i));
    return out;
  }
  for (const Text& name : names) {
    const int i = t.field_index(name);
    if (i >= 0) out.push_back(i);
  }
  return out;
}

// Width of a field in a text record: memo fields take none.
std::size_t text_width(const dbf::Field& f) { return f.type == 'M' ? 0 : static_cast<std::size_t>(f.width); }

// Whether the bytes of an integer field already are its image: blanks, then "0" alone or
// an optional "-" and at most 18 digits without a leading zero, up to the end. Such
// bytes read as that integer, which is written back the same way, right-aligned in the
// same width; every other content (blank, "+", "-0", leading zeros, points, tabs, longer
// numbers) goes the long way.
bool canonical_integer(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && bytes[i] == ' ') ++i;
  if (i == bytes.size()) return false;
  const std::size_t digits = bytes.size() - i;
  if (bytes[i] == '0') return digits == 1;
  if (bytes[i] == '-') ++i;
  if (i == bytes.size() || bytes[i] == '0' || bytes.size() - i > 18) return false;
  for (; i < bytes.size(); ++i)
    if (bytes[i] < '0' || bytes[i] > '9') return false;
  return true;
}

// The numeric image: the value written with the field's width and decimals, as STR does;
// a value that does not fit gives asterisks and "Data width error".
void numeric_image(std::string_view bytes, const dbf::Field& f, std::string& out) {
  if (f.decimals <= 0 && bytes.size() == static_cast<std::size_t>(f.width) && canonical_integer(bytes)) {
    out.assign(bytes);
    return;
  }
  out.assign(static_cast<std::size_t>(f.width), ' ');
  if (!dbf::encode_number(dbf::decode_number(bytes, f.decimals), f.width, f.decimals, out.data()))
    dbf::raise_wants_retry(dbf::kDataWidthFailure, {}, f.name);
}

// ---- Export ------------------------------------------------------------------------------

void append_sdf_field(Table& t, int i, std::string& line, std::string& scratch) {
  const dbf::Field& f = t.fields()[static_cast<std::size_t>(i)];
  if (f.type == 'C') {
    line.append(t.field_bytes(i));
  } else if (f.type == 'N') {
    numeric_image(t.field_bytes(i), f, scratch);
    line.append(scratch);
  }
}

void append_delimited_field(Table& t, int i, std::string& line, std::string& scratch) {
  const dbf::Field& f = t.fields()[static_cast<std::size_t>(i)];
  if (f.type == 'M') return;  // nothing, and no separator
  if (!line.empty()) line.push_back(kSeparator);
  if (f.type == 'C') {
    std::string_view value = t.field_bytes(i);
    const std::size_t last = value.find_last_not_of(' ');
    value = last == std::string_view::npos ? std::string_view() : value.substr(0, last + 1);
    line.push_back(kQuote);
    line.append(value);
    line.push_back(kQuote);
    return;
  }
  numeric_image(t.field_bytes(i), f, scratch);
  const std::size_t digits = scratch.find_first_not_of(' ');
  if (digits != std::string::npos) {
    line.append(scratch, digits);
  } else {
    line.push_back('0');
    if (f.decimals > 0) {
      line.push_back('.');
      line.append(static_cast<std::size_t>(f.decimals), '0');
    }
  }
}

enum class Format { kSdf, kDelimited };

// Writes every record that is not deleted, in the controlling order, one line each.
bool export_table(Format format, std::string_view file, const std::vector<Text>& names) {
  Table* t = table_for(kExportOperation);
  if (!t) return false;
  const std::vector<int> fields = export_fields(*t, names);
  if (!names.empty() && fields.empty()) return false;
  TextWriter out;
  if (!out.create(with_extension(file, kTextExtension))) return false;

  std::string line, scratch;
  bool any_line = false;
  for (t->go_top(); !t->eof() && out.ok(); t->skip(1)) {
    if (t->deleted()) continue;
    line.clear();
    for (const int i : fields) {
      if (format == Format::kSdf)
        append_sdf_field(*t, i, line, scratch);
      else
        append_delimited_field(*t, i, line, scratch);
    }
    line.append(kLineEnd);
    out.put(line);
    any_line = true;
  }
  return out.finish(any_line);
}

// ---- SDF import --------------------------------------------------------------------------

// One line of the file as the import reads it.
struct Line {
  bool present = false;    // false: the file is exhausted
  std::string_view data;   // valid until the reader moves on
  bool cut = false;        // longer than the record: the next line follows the next CR LF
  std::size_t length = 0;  // bytes to consume for a line that was not cut
};

// Reads up to record length + 4 bytes from the line's start and finds its end.
Line read_line(TextReader& in, std::size_t record_length) {
  const std::size_t want = record_length + kLineSlack;
  const std::size_t available = in.fill(want);
  std::size_t got = std::min(available, want);
  const bool file_ended = got < want;
  if (file_ended && got > 0 && in.data()[got - 1] == kEndOfFileByte) --got;
  Line line;
  if (got == 0) return line;
  line.present = true;
  const std::size_t end = find_line_end(in.data(), got);
  if (end != std::string_view::npos) {
    line.data = std::string_view(in.data(), end);
    line.length = end + kLineEnd.size();
  } else if (file_ended) {
    line.data = std::string_view(in.data(), got);
    line.length = got;
  } else {
    line.data = std::string_view(in.data(), record_length);
    line.cut = true;
  }
  return line;
}

// After a line longer than the record: moves past the next CR LF, searching in steps
// that keep the last byte of the previous one. False when no CR LF follows.
bool skip_past_line_end(TextReader& in, std::size_t record_length) {
  in.consume(record_length + kLineSlack - 1);
  for (;;) {
    const std::size_t available = in.fill(kBufferBytes);
    if (available < kLineEnd.size()) return false;
    const std::size_t end = find_line_end(in.data(), available);
    if (end != std::string_view::npos) {
      in.consume(end + kLineEnd.size());
      return true;
    }
    in.consume(available - 1);
  }
}

// The record image of a line: each field from its stretch of the line, padded with
// blanks; numbers rewritten with the field's width and decimals; memo fields blank.
void fill_record(const Table& t, std::string_view data, std::string& record, std::string& scratch) {
  record.assign(t.record_length(), ' ');
  std::size_t at = 0;
  for (const dbf::Field& f : t.fields()) {
    const std::size_t width = text_width(f);
    const std::string_view stretch = at < data.size() ? data.substr(at, width) : std::string_view();
    at += width;
    if (f.type == 'C') {
      if (!stretch.empty()) std::memcpy(record.data() + f.offset, stretch.data(), stretch.size());
    } else if (f.type == 'N') {
      numeric_image(stretch, f, scratch);
      std::memcpy(record.data() + f.offset, scratch.data(), scratch.size());
    }
  }
}

bool import_sdf(std::string_view file) {
  Table* t = table_for(kImportOperation);
  if (!t) return false;
  TextReader in;
  if (!in.open(with_extension(file, kTextExtension))) return false;
  std::size_t record_length = 0;
  for (const dbf::Field& f : t->fields()) record_length += text_width(f);

  std::string record, scratch;
  for (;;) {
    const Line line = read_line(in, record_length);
    if (in.failed()) return false;
    if (!line.present) break;
    fill_record(*t, line.data, record, scratch);
    t->append_raw(record);
    if (!line.cut) {
      in.consume(line.length);
    } else if (!skip_past_line_end(in, record_length)) {
      break;
    }
  }
  return !in.failed();
}

}  // namespace

bool DBSDF(bool export_, std::string_view file, const std::vector<Text>& fields) {
  if (export_) return export_table(Format::kSdf, file, fields);
  return import_sdf(file);
}

bool DBDELIM(bool export_, std::string_view file, const std::vector<Text>& fields) {
  if (!export_) return false;  // delimited import is not part of this system
  return export_table(Format::kDelimited, file, fields);
}

}  // namespace wos
