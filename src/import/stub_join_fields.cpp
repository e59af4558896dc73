// Stub until the stage is written; delete this file when implementing join_fields.
#include "import/import.h"

namespace wos {

void join_fields() {}

}  // namespace wos
