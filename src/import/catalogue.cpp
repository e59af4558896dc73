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
#include <initializer_list>
#include <string>
#include <string_view>

#include "import/import.h"
#include "import/import_common.h"
#include "stage/stage.h"
#include "tablestore/tablestore.h"
#include "values/failure.h"
#include "values/files.h"

namespace wos {
namespace {

// One row of a structure table as the program writes it.
struct FieldRow {
  std::string_view name;
  std::string_view type;
  int len;  // kNotSet for the memo row
};
constexpr int kNotSet = -1;  // FIELD_LEN left blank

using Layout = std::initializer_list<FieldRow>;

const Layout kDataLayout = {
    {"data", "c", 210},  // the line; after loading, the text after the tag
    {"fieldn", "c", 3},  // the tag
};

// au, af and em: one record per name line.
const Layout kNameListLayout = {
    {"nr", "c", 8},
    {"au", "c", 80},
    {"aunr", "n", 4},
};

const Layout kCsLayout = {
    {"nr", "c", 8},
    {"csnr", "n", 6},
    {"cs", "c", 254},
    {"country", "c", 80},
};

const Layout kCrLayout = {
    {"nr", "c", 8},  {"cr", "c", 254},       {"rau", "c", 254},
    {"rpy", "n", 5}, {"journalcr", "c", 40}, {"doi", "c", 90},
};

// 34 fields; the memo AB is the seventh.
const Layout kCoreLayout = {
    {"nr", "c", 8},    {"ti", "c", 254},     {"so", "c", 154}, {"se", "c", 154}, {"la", "c", 10},
    {"dt", "c", 50},   {"ab", "m", kNotSet}, {"sn", "c", 15},  {"pu", "c", 50},  {"tc", "n", 6},
    {"bp", "c", 10},   {"ep", "c", 10},      {"pg", "c", 3},   {"j9", "c", 40},  {"py", "c", 10},
    {"pd", "c", 10},   {"vl", "c", 10},      {"is", "c", 5},   {"doi", "c", 50}, {"ut", "c", 30},
    {"pmid", "c", 10}, {"rp", "c", 254},     {"de", "c", 254}, {"nref", "n", 5}, {"wc", "c", 254},
    {"sc", "c", 254},  {"id", "c", 254},     {"fu", "c", 254}, {"fx", "c", 254}, {"z9", "n", 6},
    {"u1", "n", 6},    {"u2", "n", 6},       {"ga", "c", 10},  {"cr", "c", 80},
};

const Layout kCsauLayout = {
    {"nr", "c", 8},
    {"afnr", "n", 6},
    {"csnr", "n", 6},
};

// 1. The empty structure table, open in the current area.
void create_structure_table() {
  FERASE("temp.dbf");
  DBCREATE("temp", "");
}

// Appends one row per field to the structure table open in the current area.
void define_layout(const Layout& layout) {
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
