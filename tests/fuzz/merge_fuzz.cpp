// The merge on arbitrary bytes: the input is cut in two files at the place its first two
// bytes choose, and both are merged, in process, in a scratch folder: the format check,
// the "Plain text" reader line by line, the copies found by UT, DOI and title, the spool.
//
// Seeds: examples/data.txt, the awkward download and the fixtures of other formats.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "merge/merge.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  wos::fuzz::start(wos::fuzz::Policy::kQuit);
  // The summary and the messages go nowhere (libFuzzer's own report still reaches stderr).
  std::cerr.rdbuf(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t cut = (static_cast<std::size_t>(data[0]) << 8 | data[1]) % (bytes.size() + 1);
  wos::fuzz::clear_folder();
  wos::fuzz::write_file("a.txt", bytes.substr(0, cut));
  wos::fuzz::write_file("b.txt", bytes.substr(cut));
  wos::merge::merge_command({"-o", "out.txt", "a.txt", "b.txt"});
  return 0;
}
