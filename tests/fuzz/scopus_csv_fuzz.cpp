// The reader of Scopus CSV exports on arbitrary bytes, in pieces of any size, each record
// written as "Plain text" (tests/fuzz/readers_fuzz.h).
//
// Seeds: tests/fixtures/download/scopus.csv and the Scopus samples.
#include "readers_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wos::fuzz::feed_reader(&wos::downloads::make_scopus_csv_reader, data, size);
  return 0;
}
