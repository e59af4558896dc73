#include "stage/stage.h"

#include "console/console.h"
#include "tablestore/tablestore.h"
#include "values/settings.h"

namespace wos {

void stage_reset() {
  DBCLOSEALL();
  // The routines keep their variables as locals, so there is nothing more to release.
  READKILL();
  SET(kSetAlternate, false);
  SET(kSetAlternateFile, Text());
}

}  // namespace wos
