// Stub until the stage is written; delete this file when implementing country_vocabulary.
#include "analysis/analysis.h"

namespace wos {

void country_vocabulary() {}

}  // namespace wos
