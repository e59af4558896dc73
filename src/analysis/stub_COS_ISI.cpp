// Stub until the stage is written; delete this file when implementing COS_ISI.
#include "analysis/analysis.h"

namespace wos {

void COS_ISI() {}

}  // namespace wos
