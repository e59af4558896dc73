// Stub until the stage is written; delete this file when implementing link_addresses.
#include "import/import.h"

namespace wos {

void link_addresses() {}

}  // namespace wos
