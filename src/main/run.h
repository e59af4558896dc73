// Run control: the entry routine and the import routine (the stage reset they share is in
// stage/stage.h).
#pragma once

namespace wos {

// The entry routine: the opening question, the import when chosen, then the analysis.
void MAIN();
// The import: its opening screen and retry prompt, then every import stage in order.
void ISI();

// Runs MAIN with the console started and the failure handler installed; returns the
// program's exit status (0 normal end, 1 after Quit, 130 after cancel).
int run_program();

}  // namespace wos
