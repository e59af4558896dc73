// Stub until the stage is written; delete this file when implementing GENERATE.
#include "import/import.h"

namespace wos {

void GENERATE() {}

}  // namespace wos
