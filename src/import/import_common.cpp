#include "import/import_common.h"

#include <string>

#include "console/console.h"
#include "tablestore/tablestore.h"
#include "values/settings.h"
#include "values/text.h"

namespace wos {

void import_stage_reset() {
  DBCLOSEALL();
  READKILL();
  SET(kSetAlternate, Value{false});
  SET(kSetAlternateFile, Value{Text{}});
}

void clear_screen_and_inputs() {
  CLS();
  READKILL();
}

void set_exclusive_on() { SET(kSetExclusive, Value{true}); }

void use_in_area(int area, std::string_view table) {
  DBSELECTAREA(area);
  DBUSEAREA(table);
}

void empty_current_table() {
  DBEVAL([] { DBDELETE(); });
  DBPACK();
}

void skip_past_first_publication_tag() {
  const int fieldn = FIELDPOS("FIELDN");
  DBLOCATE([fieldn] { return contains("PT", FIELD_TEXT(fieldn)); });
  DBSKIP(1);
}

TagReader::TagReader() : fieldn_pos_(FIELDPOS("FIELDN")), data_pos_(FIELDPOS("DATA")) {}

Text TagReader::tag() const { return FIELD_TEXT(fieldn_pos_); }

Text TagReader::text() const { return FIELD_TEXT(data_pos_); }

Text paper_key(std::int64_t k) {
  Text key = "n";
  key += std::to_string(k);  // (not "n" + ...: g++ 12 warns falsely on that at -O3)
  return key;
}

}  // namespace wos
