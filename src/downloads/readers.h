// The readers of the exports the merge converts into "Plain text" records: one per format,
// each in a file of its own. A reader is fed the file's bytes in pieces of any size, in
// order, and hands each whole record to its sink as soon as it is read, so it holds one
// record (and a buffer) whatever the size of the file. The "Plain text" download itself is
// read by the merge as it stands, line by line.
//
// A reader that meets damage (a header that lacks what a record needs, a row of another
// width than the header, an unbalanced quote, a broken UTF-16 character) stops: it hands
// on nothing more, and error() says what and on which line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "downloads/record.h"

namespace wos::downloads {

// The longest row a reader takes (a real record is well under a megabyte): a longer one is
// damage, and memory stays bounded whatever the file.
inline constexpr std::size_t kRowLimit = 64u << 20;

class RecordReader {
 public:
  using Sink = std::function<void(const Record&)>;

  explicit RecordReader(Sink sink) : sink_(std::move(sink)) {}
  virtual ~RecordReader() = default;
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // The next bytes of the file (a byte-order mark at its start included).
  virtual void feed(std::string_view bytes) = 0;
  // After the last piece.
  virtual void finish() = 0;

  bool failed() const { return !error_.empty(); }
  // What is wrong, as a message goes on after the file's name: "line 12: ...".
  const std::string& error() const { return error_; }
  // What the file turned out to be, for the summary ("UTF-16 LE", "older layout", ...).
  const std::string& variant() const { return variant_; }

 protected:
  void fail(std::uint64_t line, const std::string& what) {
    if (error_.empty()) error_ = (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + what;
  }
  void fail_whole(const std::string& what) {
    if (error_.empty()) error_ = what;
  }
  void emit(const Record& record) { sink_(record); }
  std::string variant_;

 private:
  Sink sink_;
  std::string error_;
};

// The Web of Science "Tab-delimited" export: UTF-8 (with or without a byte-order mark) or
// UTF-16 with its byte-order mark (LE or BE); CR LF or LF; a header row of the fields'
// tags; a tab at the end of each row or none.
std::unique_ptr<RecordReader> make_tab_delimited_reader(RecordReader::Sink sink);

// The Scopus CSV export, either layout, any selection and order of its columns, every
// field quoted or only where needed, a byte-order mark or none (read with libcsv).
std::unique_ptr<RecordReader> make_scopus_csv_reader(RecordReader::Sink sink);

}  // namespace wos::downloads
