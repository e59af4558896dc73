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
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/progress.h"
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

struct CrFields {
  int nr = 0, cr = 0, rau = 0, rpy = 0, journalcr = 0, doi = 0;
};

struct Pass4 {
  TagReader* lines = nullptr;
  CrFields cr;
  int core_nr = 0;
  Text paper_key;
  Text text;  // the reference being handled (its room is kept from one to the next)
};

// ---- Start -------------------------------------------------------------------------------

void open_pass4_tables(Pass4& p) {
  begin_pass();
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
// a year; a trailing year is cut off, and a plain number is a patent. (Parts of `text`, or
// the text "PATENT".)
std::string_view cited_source(std::string_view text) {
  // (Each "contains" test is the AT of the same text being above 0, so AT alone is asked.)
  std::string_view rest = " ";
  std::string_view override_source;
  if (const std::int64_t comma = AT(",", text); comma > 0) {
    rest = substr_view(text, comma + 2);
    const std::int64_t next = AT(",", rest);
    if (substr_view(text, 1, 2) == "19" || substr_view(text, 1, 2) == "20") {
      override_source = next > 0 ? substr_view(rest, 1, next - 1) : rest;
    }
    if (next > 0) {
      rest = substr_view(rest, next + 2);
      if (const std::int64_t third = AT(",", rest); third > 0) rest = substr_view(rest, 1, third - 1);
    } else {
      rest = " ";
    }
  }
  if (above_blank(override_source)) rest = override_source;
  rest = trimmed(rest);
  if (VAL(substr_view(rest, -4)).value() > 0) {
    rest = VAL(rest).value() > 0 ? std::string_view("PATENT") : trimmed(substr_view(rest, 1, LEN(rest) - 4));
  }
  return rest;
}

// The final clean-up of a record: JOURNALCR loses everything from a run of three blanks
// on (as the 40-character field holds it), RAU and RPY come from the stored CR.
void append_reference(const Pass4& p, std::string_view text, std::string_view doi, std::string_view source) {
  const std::string_view stored_cr = substr_view(text, 1, kCrStored);
  if (below_blank(trimmed(stored_cr))) return;  // removed by the clean-up

  char held[kJournalWidth];  // the source as the field holds it: cut or blank-padded
  const std::string_view cut = substr_view(source, 1, kJournalWidth);
  std::fill(std::copy(cut.begin(), cut.end(), held), std::end(held), ' ');
  std::string_view journal(held, sizeof held);
  if (const std::int64_t run = AT("   ", journal); run > 0) journal = substr_view(journal, 1, run);

  DBSELECTAREA(kCrArea);
  DBAPPEND();
  FIELD_SET(p.cr.cr, stored_cr);
  FIELD_SET(p.cr.journalcr, journal);
  FIELD_SET(p.cr.nr, p.paper_key);
  FIELD_SET(p.cr.doi, substr_view(doi, 1, kDoiStored));
  if (const std::int64_t comma = AT(",", stored_cr); comma > 0) {
    FIELD_SET(p.cr.rau, substr_view(stored_cr, 1, comma - 1));
    const Number year = VAL(substr_view(stored_cr, comma + 2, 4));
    if (year.value() > 0) FIELD_SET(p.cr.rpy, year);
  }
  DBSELECTAREA(kDataArea);
}

// The current line is one reference; the cursor may move on to a piece it joins.
void handle_reference_line(Pass4& p) {
  Text& text = p.text;
  text.assign(trimmed(p.lines->text()));
  if (contains(kContinuationMarker, text)) {
    DBSKIP(1);
    text += ltrimmed(trimmed(p.lines->text()));
    text = STRTRAN(text, kContinuationMarker, "");
  }
  std::int64_t doi_at = 0;  // where ", DOI" begins (from 1), 0 when there is none
  if (contains(kDoiSeparator, text)) {
    if (text.ends_with(kDoiSeparator)) {
      DBSKIP(1);
      text += ' ';
      text += ltrimmed(trimmed(p.lines->text()));
    }
    doi_at = AT(kDoiSeparator, text);
  }
  const std::string_view reference = doi_at > 0 ? substr_view(text, 1, doi_at - 1) : std::string_view(text);
  const std::string_view doi = doi_at > 0 ? substr_view(text, doi_at + 2) : std::string_view(" ");
  append_reference(p, reference, doi, cited_source(reference));
}

// ---- Main loop ----------------------------------------------------------------------------

void read_references(Pass4& p) {
  DBSELECTAREA(kDataArea);
  progress_begin("Import: cited references", LASTREC(), ProgressUnit::kLines);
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
      progress_to(RECNO());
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
  progress_end();
  DBCLOSEALL();
}

}  // namespace wos
