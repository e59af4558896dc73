// The order of the import stages.
#include "import/import.h"

namespace wos {

void run_import_stages() {
  normalise_input();
  GENERATE();
  load_core_records();
  join_fields();
  link_addresses();
  cited_references();
  keyword_lists();
  SC09();
}

}  // namespace wos
