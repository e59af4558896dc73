// The reader of Web of Science tab-delimited files on arbitrary bytes (UTF-8 or UTF-16),
// in pieces of any size, each record written as "Plain text" (tests/fuzz/readers_fuzz.h).
//
// Seeds: tests/fixtures/download/*tab_delimited.txt and the tab-delimited samples.
#include "readers_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wos::fuzz::feed_reader(&wos::downloads::make_tab_delimited_reader, data, size);
  return 0;
}
