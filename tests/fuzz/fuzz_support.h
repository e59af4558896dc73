// What the fuzz targets share: a scratch folder that is the current directory for the
// whole fuzzing process, a console without a screen whose every key wait is answered with
// Enter, a silent failure report, and a failure dialog that takes a fixed choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace wos::fuzz {

// How the failure dialog answers: Quit always, or Default whenever it is offered (which
// lets a run go on past an open or a write that failed).
enum class Policy { kQuit, kDefault };

// Creates the scratch folder under $TMPDIR (or /tmp), makes it the current directory, and
// installs the console and the failure dialog. Call once, from LLVMFuzzerInitialize.
void start(Policy policy);

// Before each input: run-wide settings back to their defaults, no pending cancel.
void reset_run();

// Runs `stages` as the program would: a Quit (ProgramEnd) ends them; afterwards every
// table is closed and the redirection files are closed, as at the program's end.
void run_guarded(const std::function<void()>& stages);

// Writes `bytes` to the file `name` of the current directory (replacing it).
void write_file(const char* name, std::string_view bytes);
// Removes every file of the current directory.
void clear_folder();

}  // namespace wos::fuzz
