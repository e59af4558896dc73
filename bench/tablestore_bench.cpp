// Table store throughput: append 1,000,000 records of a 214-byte layout (DATA C210,
// FIELDN C3), close, then scan them all reading both fields; and the same bytes through
// a plain buffered file stream in the same run. Prints seconds and the ratios, and the
// peak resident memory after each phase (flat: it must not grow with the records).
//
//   tablestore_bench [records]      (run in a scratch folder; writes bench*.dbf/.bin)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/tables.h"
#include "tablestore/tablestore.h"
#include "values/number.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

long peak_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The record texts: a 210-byte line whose start varies with the record.
void fill(std::string& data, std::string& tag, long i) {
  std::string n = std::to_string(i);
  data.replace(0, n.size(), n);
  tag[1] = static_cast<char>('A' + i % 26);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace wos;
  const long records = argc > 1 ? std::atol(argv[1]) : 1000000;
  std::string data(210, 'x'), tag = "C1 ";

  // ---- table store: write ----
  test::make_structure("benchs", test::kDataLayout);
  auto t0 = std::chrono::steady_clock::now();
  DBCREATE("bench", "benchs");
  const int f_data = FIELDPOS("DATA"), f_tag = FIELDPOS("FIELDN");
  for (long i = 0; i < records; ++i) {
    fill(data, tag, i);
    DBAPPEND();
    FIELD_SET("DATA", data);
    FIELD_SET("FIELDN", tag);
  }
  DBCLOSEAREA();
  const double table_write = seconds_since(t0);
  const long mem_write = peak_kb();

  // ---- table store: scan ----
  t0 = std::chrono::steady_clock::now();
  DBUSEAREA("bench");
  std::size_t sum = 0;
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
    Text d = FIELD_TEXT("DATA");
    Text f = FIELD_TEXT("FIELDN");
    sum += static_cast<unsigned char>(d[0]) + static_cast<unsigned char>(f[1]) + d.size() + f.size();
  }
  const std::uint32_t count = LASTREC();
  DBCLOSEAREA();
  const double table_scan = seconds_since(t0);
  const long mem_scan = peak_kb();

  // ---- table store: scan by field number (a hot loop that looks names up once) ----
  t0 = std::chrono::steady_clock::now();
  DBUSEAREA("bench");
  std::size_t sum_pos = 0;
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
    Text d = FIELD_TEXT(f_data);
    Text f = FIELD_TEXT(f_tag);
    sum_pos += static_cast<unsigned char>(d[0]) + static_cast<unsigned char>(f[1]) + d.size() + f.size();
  }
  DBCLOSEAREA();
  const double table_scan_pos = seconds_since(t0);

  // ---- table store: build an index on FIELDN and scan in key order (random access) ----
  t0 = std::chrono::steady_clock::now();
  DBUSEAREA("bench");
  DBCREATEINDEX("benchn", "fieldn");
  const double index_build = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  std::size_t sum_key = 0;
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) sum_key += FIELD_TEXT(f_data).size();
  DBCLOSEAREA();
  const double key_scan = seconds_since(t0);
  const long mem_index = peak_kb();

  // ---- plain buffered stream: the same bytes ----
  t0 = std::chrono::steady_clock::now();
  {
    std::ofstream out("bench.bin", std::ios::binary | std::ios::trunc);
    std::string rec(214, ' ');
    for (long i = 0; i < records; ++i) {
      fill(data, tag, i);
      rec.replace(1, 210, data);
      rec.replace(211, 3, tag);
      out.write(rec.data(), static_cast<std::streamsize>(rec.size()));
    }
    out.put('\x1a');
  }
  const double stream_write = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  std::size_t sum_stream = 0;
  {
    std::ifstream in("bench.bin", std::ios::binary);
    std::string rec(214, ' ');
    while (in.read(rec.data(), static_cast<std::streamsize>(rec.size()))) {
      Text d = rec.substr(1, 210);
      Text f = rec.substr(211, 3);
      sum_stream += static_cast<unsigned char>(d[0]) + static_cast<unsigned char>(f[1]) + d.size() + f.size();
    }
  }
  const double stream_scan = seconds_since(t0);

  std::printf("records            %ld (table count %u)\n", records, count);
  std::printf("table write        %.3f s   stream write %.3f s   ratio %.2f\n", table_write, stream_write,
              table_write / stream_write);
  std::printf("table scan (name)  %.3f s   stream scan  %.3f s   ratio %.2f\n", table_scan, stream_scan,
              table_scan / stream_scan);
  std::printf("table scan (pos)   %.3f s   ratio %.2f\n", table_scan_pos, table_scan_pos / stream_scan);
  std::printf("index build        %.3f s   key-order scan %.3f s (%zu bytes read)\n", index_build, key_scan,
              sum_key);
  std::printf("peak memory        %ld kB after write, %ld kB after scan, %ld kB after the index\n", mem_write,
              mem_scan, mem_index);
  std::printf("checksums          %zu %zu %zu\n", sum, sum_pos, sum_stream);
  return sum == sum_stream && sum == sum_pos ? 0 : 1;
}
