// libFuzzer target: opens a table file (and its memo file) made from the input and
// reads every field of every record forwards and backwards, changes a record, appends
// one and sometimes packs. Failures are answered "Default" where offered; a failure that
// ends the program (ProgramEnd) is an orderly end. Anything else (crash, sanitizer
// report, hang, huge allocation) is a fault.
//
// Input: two bytes little-endian giving the length of the table part, the table bytes,
// then the memo file's bytes.
//
//   cmake -S . -B build-fuzz -DWOS_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DWOS_TESTS=OFF
//   cmake --build build-fuzz --target fuzz_table_open
//   build-fuzz/src/tablestore/fuzz_table_open -max_total_time=60 -rss_limit_mb=512
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tablestore/tablestore.h"
#include "values/failure.h"
#include "values/number.h"

namespace {

struct DefaultDialog : wos::FailureDialog {
  int choose(const std::vector<std::string>&, const std::vector<std::string>& choices) override {
    for (std::size_t i = 0; i < choices.size(); ++i)
      if (choices[i] == "Default") return static_cast<int>(i);
    return 0;  // Quit
  }
};

void write(const char* name, const std::uint8_t* data, std::size_t n) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
}

void exercise(bool pack) {
  using namespace wos;
  if (!DBUSEAREA("fuzz")) return;
  for (DBGOTOP(); !DBEOF(); DBSKIP(1))
    for (int i = 1; i <= FCOUNT(); ++i) (void)FIELDGET(i);
  for (DBGOBOTTOM(); !BOF(); DBSKIP(-1)) (void)DELETED();
  DBGOTO(1);
  for (int i = 1; i <= FCOUNT(); ++i) {
    Value v = FIELDGET(i);
    FIELDPUT(i, v);
  }
  DBAPPEND();
  for (int i = 1; i <= FCOUNT(); ++i) FIELDPUT(i, Value{Text("fuzz")});
  DBDELETE();
  if (pack) DBPACK();
  DBCLOSEALL();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static DefaultDialog dialog;
  wos::set_failure_dialog(&dialog);
  wos::set_report_sink([](const std::string&) {});
  char dir[] = "/tmp/wos-fuzz-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t table = static_cast<std::size_t>(data[0] | (data[1] << 8));
  data += 2;
  size -= 2;
  if (table > size) table = size;
  write("fuzz.dbf", data, table);
  write("fuzz.dbt", data + table, size - table);
  try {
    exercise(size > 0 && (data[size - 1] & 3) == 0);
  } catch (const wos::ProgramEnd&) {
  }
  try {
    wos::DBCLOSEALL();
  } catch (const wos::ProgramEnd&) {
  }
  return 0;
}
