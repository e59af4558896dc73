// The import and the analysis after it, in process, on arbitrary data.txt bytes: the
// stages in the order ISI and MAIN run them, in a scratch folder.
//
// Built with -DWOS_FUZZ=ON by clang (tests/fuzz/run.sh); seeds: examples/data.txt and
// tests/fixtures/import/wosgen_edge.txt.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/analysis.h"
#include "console/console.h"
#include "fuzz_support.h"
#include "import/import.h"
#include "tablestore/tablestore.h"
#include "values/settings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  wos::fuzz::start(wos::fuzz::Policy::kQuit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wos;
  fuzz::clear_folder();
  fuzz::write_file("data.txt", std::string_view(reinterpret_cast<const char*>(data), size));
  fuzz::reset_run();
  fuzz::run_guarded([] {
    SET(kSetConsole, false);
    run_import_stages();
    country_vocabulary();
    if (LASTREC() >= 1023) return;  // the country limit ends the run
    occurrence_matrix();
    DBCLOSEALL();
    COS_ISI();
  });
  return 0;
}
