/*
 * Supplies the small steps the import passes share; the table helpers and TagReader act on the
 * current work area, so which table is selected when they are called matters.
 */
#include "import/import_common.h"

#include <string>

#include "console/console.h"
#include "stage/stage.h"
#include "tablestore/tablestore.h"
#include "values/files.h"
#include "values/settings.h"
#include "values/text.h"

namespace wos {

Failure text_file_failure(const char* subsystem, int generic_code, int subcode, const std::string& file,
                          int err, bool can_retry) {
  Failure f;
  f.generic_code = generic_code;
  f.subsystem = subsystem;
  f.subcode = subcode;
  f.file_name = file;
  f.os_code = os_code_from_errno(err);
  f.can_retry = can_retry;
  f.can_default = true;
  return f;
}

Answer raise_text_file_failure(const char* subsystem, int generic_code, int subcode, const char* file,
                               int err, bool can_retry) {
  return raise_failure(text_file_failure(subsystem, generic_code, subcode, file, err, can_retry)).answer;
}

void clear_screen_and_inputs() {
  CLS();
  READKILL();
}

void set_exclusive_on() { SET(kSetExclusive, Value{true}); }

void begin_pass() {
  stage_reset();
  clear_screen_and_inputs();
  // Comes before the caller opens its tables, because the setting takes effect when a table is
  // opened.
  set_exclusive_on();
}

void use_in_area(int area, std::string_view table) {
  // Selected first, since DBUSEAREA opens the table in whichever area is current.
  DBSELECTAREA(area);
  DBUSEAREA(table);
}

void empty_current_table() {
  DBEVAL([] { DBDELETE(); });
  // DBDELETE only marks records; packing removes them and needs the table opened exclusively.
  DBPACK();
}

TagReader::TagReader() : fieldn_pos_(FIELDPOS("FIELDN")), data_pos_(FIELDPOS("DATA")) {}

std::string_view TagReader::tag() const { return FIELD_BYTES(fieldn_pos_); }

std::string_view TagReader::text() const { return FIELD_BYTES(data_pos_); }

// No padding: 12 gives "n12". The 8-character NR fields hold keys up to k = 9999999.
Text paper_key(std::int64_t k) {
  Text key = "n";
  key += std::to_string(k);  // (not "n" + ...: g++ 12 warns falsely on that at -O3)
  return key;
}

}  // namespace wos
