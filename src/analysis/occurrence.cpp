// The paper-by-country occurrence matrix: one record of matrix per paper key of cs1, in
// ascending text order of the key, counting the paper's addresses per country column.
// Runs in the areas the vocabulary leaves open: 1 cs1, 2 words (index on WORD), 3 the
// country-column structure table.
#include <string>
#include <unordered_map>

#include "analysis/analysis.h"
#include "analysis/internal.h"
#include "console/progress.h"
#include "tablestore/tablestore.h"
#include "values/files.h"
#include "values/number.h"
#include "values/text.h"

namespace wos {
namespace {

using analysis::FieldRef;

// Step 2: matrix from the structure table, opened again in area 3.
void create_matrix() {
  DBSELECTAREA(3);
  FERASE("matrix.dbf");
  DBCREATE("matrix", "temp");
  DBUSEAREA("matrix");
}

// Step 3: cs1 read in paper-key order.
void order_addresses_by_paper() {
  DBSELECTAREA(1);
  FERASE("nr.ntx");
  DBCREATEINDEX("nr", "nr");
  DBGOTOP();
}

// The matrix column of an address: VARNAME of the first vocabulary record whose WORD
// begins with the first 10 bytes of the country. The seek depends on those 10 bytes only,
// so its result is kept per distinct 10 bytes.
class ColumnLookup {
 public:
  ColumnLookup() {
    DBSELECTAREA(2);
    varname_ = FIELDPOS("VARNAME");
  }

  // Called with area 1 current; leaves area 3 (matrix) current.
  const FieldRef& column_of(const Text& k10) {
    auto it = columns_.find(k10);
    if (it == columns_.end()) {
      DBSELECTAREA(2);
      DBSEEK(k10);
      const Text name = varname_ > 0 ? FIELD_TEXT(varname_) : FIELD_TEXT("VARNAME");
      DBSELECTAREA(3);
      it = columns_.emplace(k10, FieldRef(name)).first;
    }
    DBSELECTAREA(3);
    return it->second;
  }

 private:
  int varname_ = 0;
  std::unordered_map<Text, FieldRef> columns_;
};

// Step 4: one matrix record per paper key; each address adds 1 to its country's column.
void count_addresses_per_paper() {
  DBSELECTAREA(1);
  const FieldRef nr("NR"), country("COUNTRY");
  ColumnLookup lookup;
  const Number one = Number::integer(1);
  DBSELECTAREA(1);
  progress_begin("Analysis: occurrence matrix", LASTREC(), ProgressUnit::kRecords);
  while (!DBEOF()) {
    const Text p = TRIM(nr.text());
    DBSELECTAREA(3);
    DBAPPEND();
    DBSELECTAREA(1);
    while (!DBEOF() && exact_eq(TRIM(nr.text()), p)) {
      const Text k10 = SUBSTR(country.text(), 1, 10);
      const FieldRef& column = lookup.column_of(k10);
      column.set(add(column.num(), one));
      DBSELECTAREA(1);
      DBSKIP(1);
      progress_advance();
    }
  }
  progress_end();
}

}  // namespace

void occurrence_matrix() {
  create_matrix();
  order_addresses_by_paper();
  count_addresses_per_paper();
}

}  // namespace wos
