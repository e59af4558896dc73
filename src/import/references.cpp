// Pass 4 of the import: every cited reference (CR and its continuation lines, one
// reference per line) becomes a record of cr with its DOI part, cited source, cited author
// and cited year.
//
// Work areas: 1 data, 2 core, 6 cr.
//
// The clean-up walk over cr that follows the main loop (JOURNALCR cut at a run of three
// blanks, RAU and RPY from the stored CR, blank references removed) depends on nothing but
// the record itself, so it is done as each record is appended: a blank reference is never
// appended rather than appended and packed away. The file comes out the same.
#include <cstdint>
#include <string>
#include <string_view>

#include "import/import.h"
#include "import/import_common.h"
#include "tablestore/tablestore.h"
#include "values/number.h"
#include "values/text.h"

namespace wos {
namespace {

constexpr int kCrArea = 6;
constexpr std::string_view kReferenceTag = "CR ";
constexpr std::string_view kDoiSeparator = ", DOI";

// Stored widths of cr (the field itself is wider for CR).
constexpr std::int64_t kCrStored = 90;
constexpr std::int64_t kJournalWidth = 40;
constexpr std::int64_t kDoiStored = 90;

bool above_blank(std::string_view s) { return !s.empty() && static_cast<unsigned char>(s[0]) > ' '; }
bool below_blank(std::string_view s) { return s.empty() || static_cast<unsigned char>(s[0]) < ' '; }
Text all_trim(std::string_view s) { return LTRIM(TRIM(s)); }
bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

struct CrFields {
  int nr = 0, cr = 0, rau = 0, rpy = 0, journalcr = 0, doi = 0;
};

struct Pass4 {
  TagReader* lines = nullptr;
  CrFields cr;
  int core_nr = 0;
  Text paper_key;
};

// ---- Start -------------------------------------------------------------------------------

void open_pass4_tables(Pass4& p) {
  import_stage_reset();
  clear_screen_and_inputs();
  set_exclusive_on();
  use_in_area(kDataArea, "data");
  use_in_area(kCoreArea, "core");
  p.core_nr = FIELDPOS("NR");
  use_in_area(kCrArea, "cr");
  empty_current_table();
  p.cr = CrFields{FIELDPOS("NR"),  FIELDPOS("CR"),        FIELDPOS("RAU"),
                  FIELDPOS("RPY"), FIELDPOS("JOURNALCR"), FIELDPOS("DOI")};
}

void take_paper_key(Pass4& p) {
  DBSELECTAREA(kCoreArea);
  p.paper_key = FIELD_TEXT(p.core_nr);
  DBSELECTAREA(kDataArea);
}

// ---- One reference -----------------------------------------------------------------------

// The cited source: normally the third element; the second when the reference begins with
// a year; a trailing year is cut off, and a plain number is a patent.
Text cited_source(const Text& text) {
  Text rest = " ";
  Text override_source;
  if (contains(",", text)) {
    rest = SUBSTR(text, AT(",", text) + 2);
    if (SUBSTR(text, 1, 2) == "19" || SUBSTR(text, 1, 2) == "20") {
      override_source = contains(",", rest) ? SUBSTR(rest, 1, AT(",", rest) - 1) : rest;
    }
    if (contains(",", rest)) {
      rest = SUBSTR(rest, AT(",", rest) + 2);
      if (contains(",", rest)) rest = SUBSTR(rest, 1, AT(",", rest) - 1);
    } else {
      rest.assign(1, ' ');
    }
  }
  if (above_blank(override_source)) rest = override_source;
  rest = TRIM(rest);
  if (VAL(SUBSTR(rest, -4)).value() > 0) {
    rest = VAL(rest).value() > 0 ? Text("PATENT") : TRIM(SUBSTR(rest, 1, LEN(rest) - 4));
  }
  return rest;
}

// The final clean-up of a record: JOURNALCR loses everything from a run of three blanks
// on (as the 40-character field holds it), RAU and RPY come from the stored CR.
void append_reference(const Pass4& p, const Text& text, const Text& doi, const Text& source) {
  const Text stored_cr = SUBSTR(text, 1, kCrStored);
  if (below_blank(TRIM(stored_cr))) return;  // removed by the clean-up

  Text journal = SUBSTR(source, 1, kJournalWidth);
  journal.resize(kJournalWidth, ' ');
  if (contains("   ", journal)) journal = SUBSTR(journal, 1, AT("   ", journal));

  DBSELECTAREA(kCrArea);
  DBAPPEND();
  FIELD_SET(p.cr.cr, stored_cr);
  FIELD_SET(p.cr.journalcr, journal);
  FIELD_SET(p.cr.nr, p.paper_key);
  FIELD_SET(p.cr.doi, SUBSTR(doi, 1, kDoiStored));
  if (contains(",", stored_cr)) {
    const std::int64_t comma = AT(",", stored_cr);
    FIELD_SET(p.cr.rau, SUBSTR(stored_cr, 1, comma - 1));
    const Number year = VAL(SUBSTR(stored_cr, comma + 2, 4));
    if (year.value() > 0) FIELD_SET(p.cr.rpy, year);
  }
  DBSELECTAREA(kDataArea);
}

// The current line is one reference; the cursor may move on to a piece it joins.
void handle_reference_line(Pass4& p) {
  Text text = TRIM(p.lines->text());
  if (contains(kContinuationMarker, text)) {
    DBSKIP(1);
    text += all_trim(p.lines->text());
    text = STRTRAN(text, kContinuationMarker, "");
  }
  Text doi = " ";
  if (contains(kDoiSeparator, text)) {
    if (ends_with(text, kDoiSeparator)) {
      DBSKIP(1);
      text += ' ';
      text += all_trim(p.lines->text());
    }
    const std::int64_t at = AT(kDoiSeparator, text);
    doi = SUBSTR(text, at + 2);
    text = SUBSTR(text, 1, at - 1);
  }
  append_reference(p, text, doi, cited_source(text));
}

// ---- Main loop ----------------------------------------------------------------------------

void read_references(Pass4& p) {
  DBSELECTAREA(kDataArea);
  DBLOCATE([&p] { return p.lines->tag() == kPublicationTag; });
  take_paper_key(p);
  DBSKIP(1);
  while (!DBEOF()) {
    const std::string_view tag = p.lines->tag();
    if (tag == kPublicationTag) {
      DBSELECTAREA(kCoreArea);
      DBSKIP(1);
      take_paper_key(p);
      DBSKIP(1);
    } else if (tag == kReferenceTag) {
      handle_reference_line(p);
      DBSKIP(1);
      while (p.lines->tag() == kContinuationTag && !DBEOF()) {
        handle_reference_line(p);
        DBSKIP(1);
      }
    } else {
      DBSKIP(1);
    }
  }
}

}  // namespace

void cited_references() {
  Pass4 p;
  open_pass4_tables(p);
  DBSELECTAREA(kDataArea);
  TagReader lines;
  p.lines = &lines;
  read_references(p);
  DBCLOSEALL();
}

}  // namespace wos
