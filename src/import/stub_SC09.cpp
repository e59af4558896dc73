// Stub until the stage is written; delete this file when implementing SC09.
#include "import/import.h"

namespace wos {

void SC09() {}

}  // namespace wos
