// Stub until the stage is written; delete this file when implementing normalise_input.
#include "import/import.h"

namespace wos {

void normalise_input() {}

}  // namespace wos
