// Pass 3 of the import: the author addresses (C1 and its continuation lines) and the
// reprint address (RP) of every publication become records of cs, each with its country;
// CSAU links an address to the authors named in brackets in front of it (csau); reprint
// addresses that repeat one of the publication's own addresses, and blank addresses, are
// removed at the end.
//
// Work areas: 1 data, 2 core, 3 csau, 5 cs, 8 af in au8.ntx order, 9 au in au9.ntx order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/progress.h"
#include "downloads/address_country.h"
#include "import/import.h"
#include "import/import_common.h"
#include "import/reprint_address.h"
#include "tablestore/tablestore.h"
#include "values/failure.h"
#include "values/number.h"
#include "values/text.h"

namespace wos {
namespace {

constexpr int kCsauArea = 3;
constexpr int kCsArea = 5;
constexpr int kAfListArea = 8;  // af, ordered by au8.ntx (key "au")
constexpr int kAuListArea = 9;  // au, ordered by au9.ntx (key "upper(au)")

constexpr std::string_view kAddressTag = "C1 ";
constexpr std::size_t kAddressWidth = 254;  // of CS
constexpr std::string_view kReprintTag = "RP ";
constexpr std::int64_t kReprintNumber = 999;

// Paper keys are distinct while they fit the 8-character NR field ("n" and 7 digits).
constexpr std::uint32_t kMaxDistinctPaperKeys = 9'999'999;

// Field numbers, looked up once per pass.
struct CsFields {
  int nr = 0, csnr = 0, cs = 0, country = 0;
};
struct NameListFields {  // au and af share one layout
  int nr = 0, au = 0, aunr = 0;
};
struct CsauFields {
  int nr = 0, afnr = 0, csnr = 0;
};

// One af record of the publication being read: its name (without trailing blanks) and
// its position in the AF list.
struct AfEntry {
  Text name;
  Number aunr;
};

// The af records of the current publication, read in record order. Pass 2 appended af
// publication by publication in core order, so a forward-moving record number finds each
// publication's records; the links CSAU would collect by scanning a run of equal names in
// au8.ntx order are exactly this publication's records of that name, in record order.
class PaperAuthors {
 public:
  void start(const NameListFields& f, bool usable) {
    fields_ = f;
    usable_ = usable;
    next_recno_ = 1;
    loaded_ = false;
  }
  bool usable() const { return usable_; }
  // The paper key changes: the records of the previous publication are passed over.
  void next_paper(const Text& previous_key) {
    if (!usable_) return;
    if (!loaded_) consume(previous_key, nullptr);
    loaded_ = false;
    entries_.clear();
  }
  const std::vector<AfEntry>& entries(const Text& key) {
    if (!loaded_) {
      entries_.clear();
      consume(key, &entries_);
      loaded_ = true;
    }
    return entries_;
  }

 private:
  // Reads af records from next_recno_ on while their NR equals key. Leaves af current.
  void consume(const Text& key, std::vector<AfEntry>* into) {
    DBSELECTAREA(kAfListArea);
    const std::uint32_t last = LASTREC();
    while (next_recno_ <= last) {
      DBGOTO(next_recno_);
      if (FIELD_TEXT(fields_.nr) != key) break;
      if (into != nullptr) into->push_back(AfEntry{TRIM(FIELD_TEXT(fields_.au)), FIELD_NUM(fields_.aunr)});
      ++next_recno_;
    }
  }

  NameListFields fields_;
  bool usable_ = false;
  bool loaded_ = false;
  std::uint32_t next_recno_ = 1;
  std::vector<AfEntry> entries_;
};

struct Pass3 {
  TagReader* lines = nullptr;  // data, work area 1
  CsFields cs;
  NameListFields names;
  CsauFields csau;
  int core_nr = 0;
  PaperAuthors paper_authors;
};

// ---- Start -------------------------------------------------------------------------------

void open_pass3_tables(Pass3& p) {
  begin_pass();
  use_in_area(kDataArea, "data");
  use_in_area(kCoreArea, "core");
  p.core_nr = FIELDPOS("NR");
  const bool keys_distinct = LASTREC() <= kMaxDistinctPaperKeys;
  use_in_area(kCsArea, "cs");
  empty_current_table();
  p.cs = CsFields{FIELDPOS("NR"), FIELDPOS("CSNR"), FIELDPOS("CS"), FIELDPOS("COUNTRY")};
  use_in_area(kCsauArea, "csau");
  empty_current_table();
  p.csau = CsauFields{FIELDPOS("NR"), FIELDPOS("AFNR"), FIELDPOS("CSNR")};
  use_in_area(kAfListArea, "af");
  DBCREATEINDEX("au8", "au");
  p.names = NameListFields{FIELDPOS("NR"), FIELDPOS("AU"), FIELDPOS("AUNR")};
  use_in_area(kAuListArea, "au");
  DBCREATEINDEX("au9", "upper(au)");
  p.paper_authors.start(p.names, keys_distinct);
}

Text current_paper_key(const Pass3& p) {
  DBSELECTAREA(kCoreArea);
  Text key = FIELD_TEXT(p.core_nr);
  DBSELECTAREA(kDataArea);
  return key;
}

// ---- CSAU: links between an address and the authors in its bracket list -----------------

void append_link(const Pass3& p, const Text& paper_key, std::int64_t address_number, const Number& aunr) {
  DBSELECTAREA(kCsauArea);
  DBAPPEND();
  FIELD_SET(p.csau.csnr, Number::integer(address_number));
  FIELD_SET(p.csau.afnr, aunr);
  FIELD_SET(p.csau.nr, paper_key);
}

// Author list text (consumed), paper key, address number; returns with work area 5 current.
// The current author list starts as af; a name not found there is looked up, shortened and
// in upper case, in au, and au stays the current list until a record has been examined.
void CSAU(Pass3& p, Text& author_list, Text& paper_key, std::int64_t& address_number) {
  WOS_ROUTINE("CSAU");
  // (csau stays open in area 3: closing and re-opening it changes none of its bytes.)
  int current = kAfListArea;
  author_list = SUBSTR(author_list, 2) + ";";
  const Text wanted_key = TRIM(paper_key);
  while (contains(";", author_list)) {
    const std::int64_t semicolon = AT(";", author_list);
    Text name = LTRIM(SUBSTR(author_list, 1, semicolon - 1));
    author_list = SUBSTR(author_list, semicolon + 1);

    DBSELECTAREA(current);
    DBSEEK(name);
    if (!FOUND()) {
      current = kAuListArea;
      DBSELECTAREA(current);
      name = UPPER(TRIM(name));
      name = SUBSTR(name, 1, AT(", ", name) + 3);
      DBSEEK(name);
    }
    const Text wanted_name = TRIM(name);
    while (true) {
      DBSELECTAREA(current);
      if (DBEOF()) break;
      const Text stored_name = TRIM(FIELD_TEXT(p.names.au));
      if (stored_name != wanted_name) break;
      if (current == kAfListArea && p.paper_authors.usable()) {
        // The whole run of this name in au8.ntx order; only the publication's own records
        // give links, so they are taken from its af records.
        for (const AfEntry& e : p.paper_authors.entries(paper_key)) {
          if (e.name == wanted_name) append_link(p, paper_key, address_number, e.aunr);
        }
        break;
      }
      if (TRIM(FIELD_TEXT(p.names.nr)) == wanted_key) {
        const Number aunr = FIELD_NUM(p.names.aunr);
        append_link(p, paper_key, address_number, aunr);
      }
      current = kAfListArea;
      DBSELECTAREA(current);
      DBSKIP(1);
    }
  }
  DBSELECTAREA(kCsArea);
}

// ---- Address lines -----------------------------------------------------------------------

// An address longer than CS keeps has its country set here from its whole text: cut to
// CS's width, its last part would be a fragment of the address (or nothing, when the cut
// falls after a comma) and not its country.
void append_address(const Pass3& p, std::string_view text, std::int64_t number, const Text& paper_key) {
  DBSELECTAREA(kCsArea);
  DBAPPEND();
  FIELD_SET(p.cs.cs, text);
  FIELD_SET(p.cs.csnr, Number::integer(number));
  FIELD_SET(p.cs.nr, paper_key);
  if (text.size() > kAddressWidth) FIELD_SET(p.cs.country, country_part(text));
}

// A bracketed line broken by normalisation: its pieces are glued without a separator,
// and so is the first piece after them that opens no new bracket list.
void glue_broken_address(const Pass3& p, Text& text) {
  DBSKIP(1);
  while (true) {
    const std::string_view piece = p.lines->text();
    if (!(contains(kContinuationMarker, piece) && p.lines->tag() == kContinuationTag && !DBEOF())) break;
    text += TRIM(piece);
    DBSKIP(1);
  }
  const std::string_view piece = p.lines->text();
  if (!contains("[", piece) && p.lines->tag() == kContinuationTag) {
    text += TRIM(piece);
  }
  text = STRTRAN(text, kContinuationMarker, "");
}

// A line without brackets broken by normalisation: the next line is glued to it without a
// separator, and so is every further piece while the piece glued last ends in the marker
// (the pieces of a line broken more than once). A blank piece (the line ended just after
// the break) ends the address: the line after it is an address of its own. The cursor
// stays on the last piece glued.
void glue_broken_plain_address(const Pass3& p, Text& text) {
  DBSELECTAREA(kDataArea);
  DBSKIP(1);
  Text piece = TRIM(p.lines->text());
  text += piece;
  while (piece.ends_with(kContinuationMarker)) {
    DBSKIP(1);
    if (DBEOF() || p.lines->tag() != kContinuationTag) {
      DBSKIP(-1);
      break;
    }
    piece = TRIM(p.lines->text());
    text += piece;
  }
  text = STRTRAN(text, kContinuationMarker, "");
}

// The current line (C1 or a continuation line) is one address; moves past it.
void handle_address_line(Pass3& p, std::int64_t& number, Text& paper_key) {
  const std::string_view line = p.lines->text();
  Text text = TRIM(line);
  if (contains("[", text)) {
    if (contains(kContinuationMarker, line)) glue_broken_address(p, text);
    const std::int64_t close = AT("]", text);
    Text author_list = close > 0 ? SUBSTR(text, 1, close - 1) : Text{};
    CSAU(p, author_list, paper_key, number);
    text = LTRIM(TRIM(close > 0 ? SUBSTR(text, close + 1) : text));
  } else if (contains(kContinuationMarker, text)) {
    glue_broken_plain_address(p, text);
  }
  append_address(p, LTRIM(text), number, paper_key);
  DBSELECTAREA(kDataArea);
  if (p.lines->tag() != kReprintTag) DBSKIP(1);
}

// ---- Reprint address ----------------------------------------------------------------------

// The RP line with its continuation lines, as read so far.
Text read_reprint_lines(const Pass3& p) {
  Text text = TRIM(p.lines->text());
  DBSKIP(1);
  while (p.lines->tag().compare(0, 2, "  ") == 0 && !DBEOF()) {
    add_reprint_line(text, p.lines->text());
    DBSKIP(1);
  }
  return text;
}

void handle_reprint(Pass3& p, const Text& paper_key) {
  const Text text = reprint_address(read_reprint_lines(p));
  if (above_blank(text)) append_address(p, text, kReprintNumber, paper_key);
  DBSELECTAREA(kDataArea);
}

// ---- Main loop ----------------------------------------------------------------------------

void read_addresses(Pass3& p) {
  DBSELECTAREA(kDataArea);
  progress_begin("Import: addresses and countries", LASTREC(), ProgressUnit::kLines);
  DBLOCATE([&p] { return p.lines->tag() == kPublicationTag; });
  Text paper_key = current_paper_key(p);
  std::int64_t number = 0;
  DBSKIP(1);
  while (!DBEOF()) {
    const std::string_view tag = p.lines->tag();
    if (tag == kPublicationTag) {
      DBSELECTAREA(kCoreArea);
      DBSKIP(1);
      number = 0;
      p.paper_authors.next_paper(paper_key);
      paper_key = current_paper_key(p);
      DBSKIP(1);
      progress_to(RECNO());
    } else if (tag == kAddressTag) {
      number = 1;
      handle_address_line(p, number, paper_key);
      while (p.lines->tag() == kContinuationTag && !DBEOF()) {
        ++number;
        handle_address_line(p, number, paper_key);
      }
    } else if (tag == kReprintTag) {
      handle_reprint(p, paper_key);
    } else {
      DBSKIP(1);
    }
  }
}

// ---- Countries ----------------------------------------------------------------------------

// COUNTRY is the part after the last comma; a final period goes (from COUNTRY and from CS);
// anything holding "USA", or a state code with a ZIP code, is "USA". A long address whose
// country was set from its whole text keeps that part instead of CS's.
void fill_countries(const Pass3& p) {
  DBSELECTAREA(kCsArea);
  DBGOTOP();
  while (!DBEOF()) {
    const Text cs = FIELD_TEXT(p.cs.cs);
    const Text whole_text_country = FIELD_TEXT(p.cs.country);
    const Text country = address_country(below_blank(TRIM(whole_text_country)) ? cs : whole_text_country);
    const Text cs_trimmed = TRIM(cs);
    if (cs_trimmed.ends_with("."))
      FIELD_SET(p.cs.cs, std::string_view(cs_trimmed).substr(0, cs_trimmed.size() - 1));
    FIELD_SET(p.cs.country, country);
    DBSKIP(1);
  }
}

// ---- Reprint de-duplication and blank addresses --------------------------------------------

// The part of an address before its last comma, from just after the comma before that.
Text place_of(const Text& cs) {
  const std::int64_t last = RAT(",", cs);
  if (last == 0) return Text{};
  const Text head = SUBSTR(cs, 1, last - 1);
  return SUBSTR(head, RAT(",", head) + 1);
}

void remove_repeated_reprints(const Pass3& p) {
  DBSELECTAREA(kCsArea);
  DBCREATEINDEX("nr", "nr");
  while (!DBEOF()) {
    if (FIELD_NUM(p.cs.csnr).value() != kReprintNumber) {
      const Text key = FIELD_TEXT(p.cs.nr);
      const Text place = place_of(FIELD_TEXT(p.cs.cs));
      const Text country = TRIM(FIELD_TEXT(p.cs.country));
      const std::uint32_t here = RECNO();
      DBSKIP(1);
      while (!DBEOF() && FIELD_TEXT(p.cs.nr) == key) {
        if (FIELD_NUM(p.cs.csnr).value() == kReprintNumber && contains(place, FIELD_TEXT(p.cs.cs)) &&
            TRIM(FIELD_TEXT(p.cs.country)) == country) {
          DBDELETE();
        }
        DBSKIP(1);
      }
      DBGOTO(here);
    }
    DBSKIP(1);
  }
}

void remove_blank_addresses(const Pass3& p) {
  DBSELECTAREA(kCsArea);
  const int cs = p.cs.cs;
  DBEVAL([] { DBDELETE(); }, [cs] { return below_blank(TRIM(FIELD_TEXT(cs))); });
  DBPACK();
}

}  // namespace

void link_addresses() {
  Pass3 p;
  open_pass3_tables(p);
  DBSELECTAREA(kDataArea);
  TagReader lines;
  p.lines = &lines;
  read_addresses(p);
  progress_end();
  fill_countries(p);
  remove_repeated_reprints(p);
  remove_blank_addresses(p);
  DBCLOSEALL();
}

}  // namespace wos
