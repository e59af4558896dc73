// A publication record read from an export of any format, and what the merge needs of it:
// the one writer of "Plain text" records, and the keys that find its copies in other
// exports.
//
// A record is a list of fields under the two-letter tags the Web of Science gives them
// ("AU", "TI", "C1", ...), each with its values: a list field (authors, addresses, cited
// references) has one value per item, any other field one value. Fields come out in the
// order they were added.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wos::downloads {

// Where a record comes from.
enum class Source : std::uint8_t {
  kWosPlainText,
  kWosTabDelimited,
  kScopusCsv,
};
inline constexpr int kSourceCount = 3;

// "Web of Science plain text", ...
std::string_view describe_source(Source source);
// Whether the record comes from the Web of Science (its UT an accession number) rather
// than Scopus (its UT an EID).
inline bool from_web_of_science(Source source) { return source != Source::kScopusCsv; }

struct Field {
  std::string tag;  // two letters
  std::vector<std::string> values;
};

struct Record {
  std::vector<Field> fields;

  // Adds a field with one value; nothing when the value is blank.
  void add(std::string_view tag, std::string_view value);
  // Adds a field with the values that are not blank; nothing when none is.
  void add_list(std::string_view tag, const std::vector<std::string>& values);
  void add_list(std::string_view tag, std::vector<std::string>&& values);  // cleans the values in place
  // The field under `tag`, or nullptr.
  const Field* find(std::string_view tag) const;
  // The first value under `tag`, or "".
  std::string_view first(std::string_view tag) const;
};

// The record as the "Plain text" export writes it, from its "PT " line to its "ER" line,
// each line ended by `newline`: the tag and a blank, then the value; each further value
// of a list field on a continuation line (three blanks); long values of the fields the
// export wraps (title, source, keywords, categories, ...) broken at blanks into lines of
// up to 80 bytes, the others on one line. Line ends, tabs and other control characters
// inside a value become blanks. A record without a PT field gets "PT J".
std::string plain_text_record(const Record& record, std::string_view newline);

// The keys that find copies of a record in another export.
//   DOI: lower case, without the blanks around it and a leading "https://doi.org/",
//        "http://dx.doi.org/" or "doi:" (any letter case);
//   title: its letters and digits only, case folded and without accents;
//   surname: of an author written "Surname, Initials" (or one word), reduced as a title.
std::string doi_key(std::string_view doi);
std::string title_key(std::string_view title);
std::string surname_key(std::string_view author);

// Splits at every occurrence of `separator`, trimming blanks around each piece and
// leaving out empty pieces.
std::vector<std::string> split_list(std::string_view text, std::string_view separator);
// Without blanks, tabs and line ends at either end.
std::string_view trim(std::string_view s);

}  // namespace wos::downloads
