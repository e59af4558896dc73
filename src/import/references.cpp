// Pass 4 of the import: every cited reference (CR and its continuation lines, one
// reference per line) becomes a record of cr with its DOI part, cited source, cited author
// and cited year.
//
// Work areas: 1 data, 2 core, 6 cr.
//
// Start: stage reset, screen cleared, exclusive opening on; data, core and cr (emptied)
// opened. Main loop over the lines of data from the first "PT " line, by tag:
//   "PT "   the paper key of the next core record (of the first at the first line)
//   "CR "   one reference per line, this one and each continuation line after it; a
//           reference holding the marker is glued to the next line (whatever its tag),
//           markers removed; one ending in ", DOI" takes the next line as its DOI
//   other   passed over
// The lines are handed over one by one (cited_references.h): pass 2, which walks data just
// before, hands each line over as it leaves it, so that data is read once for both.
//
// The clean-up walk over cr that follows the main loop (JOURNALCR cut at a run of three
// blanks, RAU and RPY from the stored CR, blank references removed) depends on nothing but
// the record itself, so it is done as each record is appended: a blank reference is never
// appended rather than appended and packed away. The file comes out the same.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "console/progress.h"
#include "import/cited_references.h"
#include "import/import.h"
#include "import/import_common.h"
#include "tablestore/tablestore.h"
#include "values/number.h"
#include "values/text.h"

namespace wos {
namespace {

constexpr std::string_view kReferenceTag = "CR ";
constexpr std::string_view kDoiSeparator = ", DOI";

// Stored widths of cr (the field itself is wider for CR).
constexpr std::int64_t kCrStored = 90;
constexpr std::int64_t kJournalWidth = 40;
constexpr std::int64_t kDoiStored = 90;

bool g_made_with_pass2 = false;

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

}  // namespace

// ---- The reader of the lines -----------------------------------------------------------------

CitedReferences::CitedReferences(std::function<Text()> next_paper_key)
    : next_paper_key_(std::move(next_paper_key)) {
  const int before = SELECT();
  use_in_area(kCrArea, "cr");
  empty_current_table();
  nr_ = FIELDPOS("NR");
  cr_ = FIELDPOS("CR");
  rau_ = FIELDPOS("RAU");
  rpy_ = FIELDPOS("RPY");
  journalcr_ = FIELDPOS("JOURNALCR");
  doi_ = FIELDPOS("DOI");
  DBSELECTAREA(before);
}

void CitedReferences::line(std::string_view tag, std::string_view text) {
  switch (state_) {
    case State::kBeforeFirst:
      if (tag == kPublicationTag) {
        paper_key_ = next_paper_key_();
        state_ = State::kTop;
      }
      return;
    case State::kMarkerPiece:
      join_marker_piece(text);
      return;
    case State::kDoiPiece:
      join_doi_piece(text);
      return;
    case State::kBlock:
      if (tag == kContinuationTag) {
        start(text);
        return;
      }
      state_ = State::kTop;
      break;
    case State::kTop:
      break;
  }
  if (tag == kPublicationTag) {
    paper_key_ = next_paper_key_();
  } else if (tag == kReferenceTag) {
    start(text);
  }
}

void CitedReferences::finish() {
  // Past the last line the cursor stands on a blank record.
  if (state_ == State::kMarkerPiece) join_marker_piece({});
  if (state_ == State::kDoiPiece) join_doi_piece({});
}

void CitedReferences::start(std::string_view text) {
  text_.assign(trimmed(text));
  if (contains(kContinuationMarker, text_)) {
    state_ = State::kMarkerPiece;
    return;
  }
  after_marker();
}

void CitedReferences::join_marker_piece(std::string_view piece) {
  text_ += ltrimmed(trimmed(piece));
  text_ = STRTRAN(text_, kContinuationMarker, "");
  after_marker();
}

void CitedReferences::after_marker() {
  if (text_.ends_with(kDoiSeparator)) {
    state_ = State::kDoiPiece;
    return;
  }
  complete();
}

void CitedReferences::join_doi_piece(std::string_view piece) {
  text_ += ' ';
  text_ += ltrimmed(trimmed(piece));
  complete();
}

// The reference is whole: the text before ", DOI" is the reference, "DOI ..." its DOI.
void CitedReferences::complete() {
  state_ = State::kBlock;
  const std::int64_t doi_at = AT(kDoiSeparator, text_);  // from 1; 0 when there is none
  const std::string_view reference = doi_at > 0 ? substr_view(text_, 1, doi_at - 1) : std::string_view(text_);
  const std::string_view doi = doi_at > 0 ? substr_view(text_, doi_at + 2) : std::string_view(" ");
  const std::string_view source = cited_source(reference);

  // The final clean-up of a record: JOURNALCR loses everything from a run of three blanks
  // on (as the 40-character field holds it), RAU and RPY come from the stored CR.
  const std::string_view stored_cr = substr_view(reference, 1, kCrStored);
  if (below_blank(trimmed(stored_cr))) return;  // removed by the clean-up

  char held[kJournalWidth];  // the source as the field holds it: cut or blank-padded
  const std::string_view cut = substr_view(source, 1, kJournalWidth);
  std::fill(std::copy(cut.begin(), cut.end(), held), std::end(held), ' ');
  std::string_view journal(held, sizeof held);
  if (const std::int64_t run = AT("   ", journal); run > 0) journal = substr_view(journal, 1, run);

  const int before = SELECT();
  DBSELECTAREA(kCrArea);
  DBAPPEND();
  FIELD_SET(cr_, stored_cr);
  FIELD_SET(journalcr_, journal);
  FIELD_SET(nr_, paper_key_);
  FIELD_SET(doi_, substr_view(doi, 1, kDoiStored));
  if (const std::int64_t comma = AT(",", stored_cr); comma > 0) {
    FIELD_SET(rau_, substr_view(stored_cr, 1, comma - 1));
    const Number year = VAL(substr_view(stored_cr, comma + 2, 4));
    if (year.value() > 0) FIELD_SET(rpy_, year);
  }
  DBSELECTAREA(before);
}

void references_made_with_pass2() { g_made_with_pass2 = true; }

// ---- The stage -------------------------------------------------------------------------------

void cited_references() {
  begin_pass();
  if (std::exchange(g_made_with_pass2, false)) return;  // cr is made: pass 2 handed the lines over
  use_in_area(kDataArea, "data");
  use_in_area(kCoreArea, "core");
  const int core_nr = FIELDPOS("NR");
  bool first = true;
  CitedReferences references([&] {
    DBSELECTAREA(kCoreArea);
    if (!first) DBSKIP(1);
    first = false;
    Text key = FIELD_TEXT(core_nr);
    DBSELECTAREA(kDataArea);
    return key;
  });
  DBSELECTAREA(kDataArea);
  progress_begin("Import: cited references", LASTREC(), ProgressUnit::kLines);
  const TagReader lines;
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
    const std::string_view tag = lines.tag();
    references.line(tag, lines.text());
    if (tag == kPublicationTag) progress_to(RECNO());
  }
  references.finish();
  progress_end();
  DBCLOSEALL();
}

}  // namespace wos
