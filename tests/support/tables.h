// Tables made by hand for tests, benchmarks and fuzz targets, the way the import makes its
// own: one row per field appended to a structure table (append_structure_row), then the
// table created from it. Header-only and without GoogleTest, so that benchmarks and fuzz
// targets use it too (their build adds the tests folder to the include path).
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "tablestore/tablestore.h"
#include "values/number.h"

namespace wos::test {

// One field of a layout: name and type ("c", "n" or "m") as a structure row holds them,
// the width (negative: FIELD_LEN left blank, as the import writes its memo row) and the
// decimals (0: FIELD_DEC left blank).
struct Column {
  std::string_view name;
  std::string_view type;
  int width;
  int decimals = 0;
};

// The structure table `structure` with one row per column, open in the current area (any
// table open there is closed first). False when it could not be created.
inline bool make_structure(std::string_view structure, std::span<const Column> columns) {
  if (!DBCREATE(structure, "")) return false;
  for (const Column& c : columns) {
    append_structure_row(c.name, c.type, c.width);
    if (c.decimals != 0) FIELD_SET("FIELD_DEC", Number::integer(c.decimals));
  }
  return true;
}
inline bool make_structure(std::string_view structure, std::initializer_list<Column> columns) {
  return make_structure(structure, std::span<const Column>(columns.begin(), columns.size()));
}

// The table `name` with those columns, made through the structure table `structure`
// (which stays on disk), open and empty in the current area. False when either could not
// be created.
inline bool create_table(std::string_view name, std::span<const Column> columns,
                         std::string_view structure = "temp") {
  return make_structure(structure, columns) && DBCREATE(name, structure);
}
inline bool create_table(std::string_view name, std::initializer_list<Column> columns,
                         std::string_view structure = "temp") {
  return create_table(name, std::span<const Column>(columns.begin(), columns.size()), structure);
}

// ---- Layouts of the import's tables -------------------------------------------------------

// data: one record per line of the download.
inline constexpr Column kDataLayout[] = {{"data", "c", 210}, {"fieldn", "c", 3}};

// au, af and em: one record per name.
inline constexpr Column kNameListLayout[] = {{"nr", "c", 8}, {"au", "c", 80}, {"aunr", "n", 4}};

// cs: one record per address.
inline constexpr Column kCsLayout[] = {
    {"nr", "c", 8}, {"csnr", "n", 6}, {"cs", "c", 254}, {"country", "c", 80}};

// core: one record per publication; 34 fields, the memo AB the seventh.
inline constexpr Column kCoreLayout[] = {
    {"nr", "c", 8},    {"ti", "c", 254}, {"so", "c", 154}, {"se", "c", 154}, {"la", "c", 10},
    {"dt", "c", 50},   {"ab", "m", -1},  {"sn", "c", 15},  {"pu", "c", 50},  {"tc", "n", 6},
    {"bp", "c", 10},   {"ep", "c", 10},  {"pg", "c", 3},   {"j9", "c", 40},  {"py", "c", 10},
    {"pd", "c", 10},   {"vl", "c", 10},  {"is", "c", 5},   {"doi", "c", 50}, {"ut", "c", 30},
    {"pmid", "c", 10}, {"rp", "c", 254}, {"de", "c", 254}, {"nref", "n", 5}, {"wc", "c", 254},
    {"sc", "c", 254},  {"id", "c", 254}, {"fu", "c", 254}, {"fx", "c", 254}, {"z9", "n", 6},
    {"u1", "n", 6},    {"u2", "n", 6},   {"ga", "c", 10},  {"cr", "c", 80},
};

}  // namespace wos::test
