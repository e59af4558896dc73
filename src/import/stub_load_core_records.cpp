// Stub until the stage is written; delete this file when implementing load_core_records.
#include "import/import.h"

namespace wos {

void load_core_records() {}

}  // namespace wos
