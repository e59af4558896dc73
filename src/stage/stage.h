// The stage reset: the clean-up the run performs at the start of the import, between the
// import passes, at the end of a stage and of the run, and when a stage ends early. It
// closes tables and console files alike, so it sits between the stages (import, analysis,
// main) and the table store and console below them.
#pragma once

namespace wos {

// Closes every table in every work area with its index files, discards pending input
// fields, turns the alternate switch off and closes the alternate file. The console and
// printer switches, the exclusive-opening setting and the screen stay as they are.
// (Program variables are locals of the stage functions, so there is nothing more to
// release.)
void stage_reset();

}  // namespace wos
