// Stub until the stage is written; delete this file when implementing occurrence_matrix.
#include "analysis/analysis.h"

namespace wos {

void occurrence_matrix() {}

}  // namespace wos
