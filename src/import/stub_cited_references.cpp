// Stub until the stage is written; delete this file when implementing cited_references.
#include "import/import.h"

namespace wos {

void cited_references() {}

}  // namespace wos
