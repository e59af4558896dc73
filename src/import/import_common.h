// Pieces the import stages share: the work areas the passes keep their tables in, the
// tag of a tagged line, the start of a pass and emptying a table.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "values/failure.h"
#include "values/value.h"

namespace wos {

// Work areas of the import passes. data and core stay in 1 and 2 throughout; the name
// lists of pass 2 sit in 3 to 5.
inline constexpr int kDataArea = 1;
inline constexpr int kCoreArea = 2;
inline constexpr int kAuArea = 3;
inline constexpr int kAfArea = 4;
inline constexpr int kEmArea = 5;

// A tagged line of data: FIELDN holds the three-character tag ("PT ", "AU ", ...; three
// blanks for a continuation line), DATA the 210-character text after it.
inline constexpr std::string_view kContinuationTag = "   ";
inline constexpr std::string_view kPublicationTag = "PT ";
// Where normalisation broke a long line; the piece before the break ends with it.
inline constexpr std::string_view kContinuationMarker = "|||";

// "The first character is above the blank": the text compared with a single blank.
inline bool above_blank(std::string_view s) { return !s.empty() && static_cast<unsigned char>(s[0]) > ' '; }
// The trimmed text is smaller than a single blank: empty, or its first byte below 32.
inline bool below_blank(std::string_view s) { return s.empty() || static_cast<unsigned char>(s[0]) < ' '; }

// The start of passes 2 to 4: the stage reset (stage/stage.h), the screen cleared with
// pending input fields discarded, and exclusive opening on.
void begin_pass();

// The failure on one of the import's own text files (data.txt, data2.txt, abstract.txt),
// with the file name, the OS code of `err` and Default always allowed.
Failure text_file_failure(const char* subsystem, int generic_code, int subcode, const std::string& file,
                          int err, bool can_retry);
// Raises it; returns the handler's answer.
Answer raise_text_file_failure(const char* subsystem, int generic_code, int subcode, const char* file,
                               int err, bool can_retry);

// Clears the screen (cursor to row 0, column 0) and discards pending input fields, as the
// import's opening and the start of each pass do.
void clear_screen_and_inputs();

// Turns the exclusive-opening setting on (the import does so before its passes).
void set_exclusive_on();

// Opens `table` in work area `area` and leaves that area current.
void use_in_area(int area, std::string_view table);

// Empties the table of the current area: marks every record deleted and packs it.
void empty_current_table();

// The three-character tag of the current line of data (field FIELDN, looked up once).
// Both are read in place: valid until data's cursor moves.
class TagReader {
 public:
  TagReader();  // in the current area, which holds data
  std::string_view tag() const;
  std::string_view text() const;  // the whole DATA value, 210 characters

 private:
  int fieldn_pos_;
  int data_pos_;
};

// Which of a list of tags of the form "XY " a tag is (its index, -1 for none), found by a
// table of the two letters instead of comparing with each.
class TagTable {
 public:
  template <std::size_t N>
  explicit TagTable(const std::array<std::string_view, N>& tags)
      : index_(std::make_unique<std::int8_t[]>(kSize)) {
    static_assert(N < 128);
    std::fill_n(index_.get(), kSize, std::int8_t{-1});
    for (std::size_t i = 0; i < N; ++i) index_[letters(tags[i])] = static_cast<std::int8_t>(i);
  }
  int find(std::string_view tag) const {
    if (tag.size() != 3 || tag[2] != ' ') return -1;
    return index_[letters(tag)];
  }

 private:
  static constexpr std::size_t kSize = 256 * 256;
  static std::size_t letters(std::string_view tag) {
    return static_cast<std::size_t>(static_cast<unsigned char>(tag[0])) << 8 |
           static_cast<unsigned char>(tag[1]);
  }
  std::unique_ptr<std::int8_t[]> index_;
};

// The paper key "n" followed by the decimal digits of k.
Text paper_key(std::int64_t k);

// The first n bytes of s (all of s when it is shorter), as SUBSTR(s, 1, n) gives them.
inline std::string_view first_chars(std::string_view s, std::size_t n) { return s.substr(0, n); }

}  // namespace wos
