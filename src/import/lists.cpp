// The last steps of the import before SC09: the author keywords (DE), additional keywords
// (ID) and subject categories (WC) of core split into one record per element in de, id
// and wc; the self-reference key in CR of core; the abstracts written to temp.txt through
// the printer file and block-copied to abstract.txt.
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/progress.h"
#include "import/import.h"
#include "import/import_common.h"
#include "stage/stage.h"
#include "tablestore/tablestore.h"
#include "values/failure.h"
#include "values/files.h"
#include "values/number.h"
#include "values/settings.h"
#include "values/text.h"

namespace wos {
namespace {

// Work areas while core is walked. The steps are described one after another, each with
// its own walk over core; they are done here in a single walk, which gives the same files.
constexpr int kCoreWalkArea = 1;
constexpr int kAuByPaperArea = 2;  // au ordered by nr.ntx

// ---- Element lists ------------------------------------------------------------------------

// A list table: how it is made and where its elements come from.
struct ListTable {
  const char* table;         // "de", "id", "wc"
  const char* source_field;  // field of core holding the list
  bool own_layout;           // wc: the au layout edited in temp
  int area;                  // where it stays open while core is walked
};

constexpr ListTable kListTables[] = {
    {"de", "DE", false, 3},
    {"id", "ID", false, 4},
    {"wc", "WC", true, 5},
};

// de and id: the layout of au copied (open au in work area 1, erase the file, copy).
void create_copy_of_au(const char* table) {
  use_in_area(1, "au");
  FERASE(Text(table) + ".dbf");
  DBCOPYSTRUCT(table);
}

// wc: the layout of au written to temp, record 2 renamed "WC" and 60 wide, record 3
// renamed "WCNR"; wc created from temp.
void create_wc() {
  use_in_area(1, "au");
  FERASE("temp.dbf");
  DBCOPYXSTRUCT("temp");
  DBUSEAREA("temp");
  DBGOTO(2);
  FIELD_SET("FIELD_NAME", "WC");
  FIELD_SET("FIELD_LEN", Number::integer(60));
  DBGOTO(3);
  FIELD_SET("FIELD_NAME", "WCNR");
  DBCREATE("wc", "temp");
}

void create_list_tables() {
  for (const ListTable& list : kListTables) {
    if (list.own_layout) {
      create_wc();
    } else {
      create_copy_of_au(list.table);
    }
  }
  DBCLOSEALL();
}

// Element tables hold NR, the element (AU or WC) and its position (AUNR or WCNR).
void append_element(int area, std::string_view paper_key, std::string_view element, std::int64_t position) {
  DBSELECTAREA(area);
  DBAPPEND();
  FIELD_SET(1, SUBSTR(paper_key, 1, 8));
  FIELD_SET(2, element);  // cut to the element width by the field
  FIELD_SET(3, Number::integer(position));
}

// Elements are separated by ";" and the character after it; a last element counts only
// when its first character is above the blank.
void split_list(int area, std::string_view paper_key, const Text& field) {
  const Text trimmed = TRIM(field);
  if (!above_blank(trimmed)) return;
  if (!contains(";", field)) {
    append_element(area, paper_key, trimmed, 1);
    return;
  }
  Text list = field;
  std::int64_t position = 0;
  while (contains(";", list)) {
    ++position;
    const std::int64_t semicolon = AT(";", list);
    const Text element = SUBSTR(list, 1, semicolon - 1);
    list = SUBSTR(list, semicolon + 2);
    append_element(area, paper_key, element, position);
  }
  if (above_blank(TRIM(list))) append_element(area, paper_key, list, position + 1);
}

// ---- Self-reference key --------------------------------------------------------------------

struct AuFields {
  int nr, name, aunr;
};

// The name of the first author (AUNR 1) of the publication, without commas.
Text first_author_without_commas(const AuFields& au, const Text& paper_key) {
  DBSELECTAREA(kAuByPaperArea);
  DBSEEK(paper_key);
  Text author;
  while (!DBEOF() && FIELD_TEXT(au.nr) == paper_key) {
    if (FIELD_NUM(au.aunr).value() == 1) author = STRTRAN(FIELD_TEXT(au.name), ",", "");
    DBSKIP(1);
  }
  return author;
}

// ---- The walk over core --------------------------------------------------------------------

struct CoreFields {
  int nr, py, j9, vl, bp, cr, ab;
  int lists[3];
  AuFields au;
};

void open_walk_tables(CoreFields& f) {
  use_in_area(kAuByPaperArea, "au");
  DBCREATEINDEX("nr", "nr");
  f.au = AuFields{FIELDPOS("NR"), FIELDPOS("AU"), FIELDPOS("AUNR")};
  for (const ListTable& list : kListTables) use_in_area(list.area, list.table);
  use_in_area(kCoreWalkArea, "core");
  f.nr = FIELDPOS("NR");
  f.py = FIELDPOS("PY");
  f.j9 = FIELDPOS("J9");
  f.vl = FIELDPOS("VL");
  f.bp = FIELDPOS("BP");
  f.cr = FIELDPOS("CR");
  f.ab = FIELDPOS("AB");
  for (std::size_t i = 0; i < 3; ++i) f.lists[i] = FIELDPOS(kListTables[i].source_field);
}

// Line output goes to temp.txt only: the console and alternate switches are off.
void open_abstract_lines() {
  FERASE("temp.txt");
  SET(kSetPrinterFile, Value{Text("temp.txt")});
  SET(kSetPrinter, Value{true});
}

void close_abstract_lines() {
  SET(kSetPrinter, Value{false});
  SET(kSetPrinterFile, Value{Text{}});
}

// For the publication under the cursor of core: its list elements, its self-reference key
// (first author, PY, J9 in upper case, "V" volume, "P" page) and its abstract line (NR as
// stored, "| ", the abstract).
void handle_publication(const CoreFields& f) {
  const Text paper_key = FIELD_TEXT(f.nr);
  for (std::size_t i = 0; i < 3; ++i) {
    const Text source = FIELD_TEXT(f.lists[i]);
    split_list(kListTables[i].area, paper_key, source);
    DBSELECTAREA(kCoreWalkArea);
  }

  const Text name = first_author_without_commas(f.au, paper_key);
  DBSELECTAREA(kCoreWalkArea);
  FIELD_SET(f.cr, TRIM(name) + ", " + TRIM(FIELD_TEXT(f.py)) + ", " + UPPER(TRIM(FIELD_TEXT(f.j9))) + ", V" +
                      TRIM(FIELD_TEXT(f.vl)) + ", P" + TRIM(FIELD_TEXT(f.bp)));

  const Text abstract = TRIM(FIELD_TEXT(f.ab));
  if (above_blank(abstract)) QOUT(paper_key + "| " + abstract);
}

void walk_core() {
  CoreFields f{};
  open_walk_tables(f);
  open_abstract_lines();
  DBSELECTAREA(kCoreWalkArea);
  progress_begin("Import: keywords, categories, abstracts", LASTREC(), ProgressUnit::kRecords);
  DBGOTOP();
  while (!DBEOF()) {
    handle_publication(f);
    DBSKIP(1);
    progress_advance();
  }
  progress_end();
  close_abstract_lines();
  DBCLOSEALL();
}

// ---- Abstracts file ---------------------------------------------------------------------------

constexpr std::int64_t kBlock = 512;
constexpr std::int64_t kLineBreak = 2;  // the CR LF line output writes before the first line

// abstract.txt as it is written. A short write raises "Write error" naming the file,
// once; after "Default" the rest of the copy is dropped.
class AbstractSink {
 public:
  AbstractSink() {
    FERASE(kAbstractName);
    handle_ = FCREATE(kAbstractName);
    create_errno_ = errno;
  }
  ~AbstractSink() { FCLOSE(handle_); }
  AbstractSink(const AbstractSink&) = delete;
  AbstractSink& operator=(const AbstractSink&) = delete;

  void write(std::string_view bytes) {
    if (failed_ || bytes.empty()) return;
    errno = 0;
    if (FWRITE(handle_, bytes) == static_cast<std::int64_t>(bytes.size())) return;
    failed_ = true;
    const int err = handle_ < 0 ? create_errno_ : (errno != 0 ? errno : ENOSPC);
    raise_text_file_failure("BASE", kWriteError, 1011, kAbstractName, err, false);
  }

 private:
  static constexpr const char* kAbstractName = "abstract.txt";
  std::int64_t handle_ = -1;
  int create_errno_ = 0;
  bool failed_ = false;
};

// temp.txt to abstract.txt as a copy in blocks of 512 bytes, each read into a buffer of
// blanks: the line break before the first line is dropped; a whole block is written
// whole; the short block at the end of the file (an empty one included) is written
// without its trailing blanks. (A first block read whole is written whole too, so a blank
// at its end is kept between the two words it separates.) Many blocks are read at once.
void copy_abstracts() {
  const std::int64_t in = FOPEN("temp.txt");
  AbstractSink out;
  constexpr std::int64_t kChunk = 128 * kBlock;
  Text buffer(kChunk, ' ');
  bool first = true;
  while (true) {
    const std::int64_t read = FREAD(in, buffer, kChunk);
    const std::int64_t whole = read / kBlock * kBlock;
    const std::string_view bytes(buffer);
    const std::int64_t skip = first && whole > 0 ? kLineBreak : 0;
    out.write(bytes.substr(skip, whole - skip));
    if (read < kChunk) {
      // The short block: read - whole bytes, the rest of its buffer blanks.
      const std::int64_t from = first && whole == 0 ? kLineBreak : whole;
      if (read > from) out.write(TRIM(bytes.substr(from, read - from)));
      break;
    }
    first = false;
  }
  FCLOSE(in);
}

}  // namespace

void keyword_lists() {
  create_list_tables();
  walk_core();
  copy_abstracts();
  stage_reset();
}

}  // namespace wos
