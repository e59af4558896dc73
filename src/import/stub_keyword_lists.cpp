// Stub until the stage is written; delete this file when implementing keyword_lists.
#include "import/import.h"

namespace wos {

void keyword_lists() {}

}  // namespace wos
