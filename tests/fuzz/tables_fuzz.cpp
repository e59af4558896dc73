// Tables and index files from an earlier run, damaged in arbitrary ways: opened and walked
// through the table store, and analysed as a run with the import skipped would.
//
// The first input byte chooses the case, the rest is the damaged file:
//   0  a table (t.dbf): every record, every field, forwards and backwards;
//   1  a table with its memo file: bytes 1-2 give the length of the .dbf part (little
//      endian), the rest is the .dbt; every memo text read;
//   2  an index (au.ntx) on a sound name-list table: walked in key order and searched;
//   3  cs.dbf of an earlier run: the whole analysis with the import skipped.
// The failure dialog answers Default where it can, so a walk goes on past a failure.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/analysis.h"
#include "console/console.h"
#include "fuzz_support.h"
#include "support/tables.h"
#include "tablestore/tablestore.h"
#include "values/settings.h"

namespace {

using namespace wos;

// At most this many records are visited in one walk, so a header that claims millions of
// records costs no more than a sound one.
constexpr std::uint32_t kWalkLimit = 2000;

void read_every_field() {
  const int n = FCOUNT();
  for (int i = 1; i <= n; ++i) (void)FIELDGET(i);
}

void walk_current_table() {
  if (!USED()) return;
  DBGOTOP();
  for (std::uint32_t k = 0; k < kWalkLimit && !DBEOF(); ++k) {
    read_every_field();
    (void)DELETED();
    DBSKIP(1);
  }
  DBGOBOTTOM();
  for (std::uint32_t k = 0; k < kWalkLimit && !BOF(); ++k) {
    read_every_field();
    DBSKIP(-1);
  }
  DBGOTO(LASTREC() / 2 + 1);
  read_every_field();
}

void make_name_list() {
  DBSELECTAREA(1);
  test::create_table("au", test::kNameListLayout);
  const char* names[] = {"Smith, JA", "Demir, H", "Ng, K", "Smith, J", "Zhou, X", "Adams, B"};
  int k = 0;
  for (const char* n : names) {
    DBAPPEND();
    FIELD_SET("NR", "n" + std::to_string(++k));
    FIELD_SET("AU", n);
    FIELD_SET("AUNR", Number::integer(k));
  }
  DBCLOSEALL();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  wos::fuzz::start(wos::fuzz::Policy::kDefault);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzz::clear_folder();
  fuzz::reset_run();
  switch (data[0] % 4) {
    case 0:
      fuzz::write_file("t.dbf", bytes);
      fuzz::run_guarded([] {
        DBSELECTAREA(1);
        if (DBUSEAREA("t")) walk_current_table();
      });
      break;
    case 1: {
      if (bytes.size() < 2) return 0;
      const std::size_t split =
          static_cast<unsigned char>(bytes[0]) | (static_cast<unsigned char>(bytes[1]) << 8);
      const std::string_view rest = bytes.substr(2);
      const std::size_t cut = split < rest.size() ? split : rest.size();
      fuzz::write_file("t.dbf", rest.substr(0, cut));
      fuzz::write_file("t.dbt", rest.substr(cut));
      fuzz::run_guarded([] {
        DBSELECTAREA(1);
        if (DBUSEAREA("t")) walk_current_table();
      });
      break;
    }
    case 2:
      fuzz::run_guarded(make_name_list);
      fuzz::write_file("au.ntx", bytes);
      fuzz::run_guarded([] {
        DBSELECTAREA(1);
        if (!DBUSEAREA("au")) return;
        ORDLISTADD("au");
        walk_current_table();
        for (const char* key : {"Smith", "Smith, JA", "", "Zz", "A"}) {
          if (DBSEEK(key)) read_every_field();
        }
      });
      break;
    default:
      fuzz::write_file("cs.dbf", bytes);
      fuzz::run_guarded([] {
        SET(kSetConsole, false);
        country_vocabulary();
        if (LASTREC() >= 1023) return;
        occurrence_matrix();
        DBCLOSEALL();
        COS_ISI();
      });
      break;
  }
  return 0;
}
