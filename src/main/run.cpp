#include "main/run.h"

namespace wos {

int run_program() { return 0; }

}  // namespace wos
