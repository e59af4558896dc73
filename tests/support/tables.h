// Tables made by hand for tests, benchmarks and fuzz targets, the way the import makes its
// own: one row per field appended to a structure table (append_structure_row), then the
// table created from it. Header-only and without GoogleTest, so that benchmarks and fuzz
// targets use it too (their build adds the tests folder to the include path).
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "import/layouts.h"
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

// Tables of the import's layouts (import/layouts.h), made as the import makes them.
inline bool make_structure(std::string_view structure, std::span<const FieldRow> rows) {
  if (!DBCREATE(structure, "")) return false;
  for (const FieldRow& row : rows) append_structure_row(row.name, row.type, row.len);
  return true;
}
inline bool create_table(std::string_view name, std::span<const FieldRow> rows,
                         std::string_view structure = "temp") {
  return make_structure(structure, rows) && DBCREATE(name, structure);
}

using wos::kCoreLayout;
using wos::kCsLayout;
using wos::kDataLayout;
using wos::kNameListLayout;

}  // namespace wos::test
