// GENERATE: the empty import tables.
//
// Layouts are not written as field lists: each is appended, row by row, to the structure
// table temp (FIELD_NAME, FIELD_TYPE, FIELD_LEN; FIELD_DEC never set), and the tables are
// created from it. Names and types go in lower case, as the program has always passed
// them; the table store upper-cases them. The memo row leaves FIELD_LEN blank (the
// creation gives memo fields width 10).
//
//   1. temp.dbf erased; the empty structure table temp created (open in the current area)
//   2. data
//   3. au, af, em (one layout)
//   4. cs
//   5. cr, core (with its memo file core.dbt), csau
//   6. temp.dbf erased; stage reset
#include <span>
#include <string>
#include <string_view>

#include "import/import.h"
#include "import/import_common.h"
#include "import/layouts.h"
#include "stage/stage.h"
#include "tablestore/tablestore.h"
#include "values/failure.h"
#include "values/files.h"

namespace wos {
namespace {

// 1. The empty structure table, open in the current area.
void create_structure_table() {
  FERASE("temp.dbf");
  DBCREATE("temp", "");
}

// Appends one row per field to the structure table open in the current area.
void define_layout(std::span<const FieldRow> layout) {
  for (const FieldRow& row : layout) append_structure_row(row.name, row.type, row.len);
}

// Opens temp again in the current area and empties it for the next layout.
void reopen_structure_table() {
  DBUSEAREA("temp");
  empty_current_table();
}

// Erases the table's file and creates it from temp; the new table is left open.
void create_from_structure(std::string_view table) {
  FERASE(std::string(table) + ".dbf");
  DBCREATE(table, "temp");
}

}  // namespace

void GENERATE() {
  WOS_ROUTINE("GENERATE");
  create_structure_table();

  define_layout(kDataLayout);
  create_from_structure("data");

  reopen_structure_table();
  define_layout(kNameListLayout);
  create_from_structure("au");
  create_from_structure("af");
  create_from_structure("em");

  reopen_structure_table();
  define_layout(kCsLayout);
  create_from_structure("cs");

  reopen_structure_table();
  define_layout(kCrLayout);
  create_from_structure("cr");

  reopen_structure_table();
  define_layout(kCoreLayout);
  create_from_structure("core");

  reopen_structure_table();
  define_layout(kCsauLayout);
  create_from_structure("csau");

  FERASE("temp.dbf");
  stage_reset();
}

}  // namespace wos
