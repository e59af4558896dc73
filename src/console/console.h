// The console's whole vocabulary as the stages call it: the text screen with positioned
// text, the one-character prompt, the pause, line output with its redirection to the
// alternate and printer files, and the SET operation for the run-wide settings.
//
// The operations conventionally spelled with two leading underscores (__GET, __WAIT,
// __MVCLEAR) are spelled here without them, since C++ reserves such names.
#pragma once

#include <string_view>

#include "values/value.h"

namespace wos {

// Starts the console: picks the terminal front end when standard input and output are
// terminals, otherwise the batch front end (25 x 80, keys from standard input, a
// plain-text transcript of the screen at every key wait on standard output). Installs
// the failure dialog and the signal handling. Safe to call once at program start.
void console_start();
// Restores the terminal; runs as an end-of-program hook as well.
void console_stop();

// ---- Screen ----------------------------------------------------------------------------
int MAXROW();
int MAXCOL();
void SCROLL();                                               // whole screen
void SCROLL(int top, int left, int bottom, int right = -1);  // right -1: MAXCOL
void SETPOS(int row, int col);
int ROW();
int COL();
void DEVPOS(int row, int col);
void DEVOUT(std::string_view text);
// Clears the screen and puts the cursor at row 0, column 0.
void CLS();

// ---- One-character prompt -------------------------------------------------------------
// GET creates an input field at the cursor for `variable` and shows it; READMODAL reads
// the pending fields (GETLIST) until the input ends and assigns the variable. READKILL
// discards the pending fields.
void GET(Text& variable, std::string_view name);
bool READMODAL();
void READKILL();

// ---- Pause ------------------------------------------------------------------------------
Text WAIT();                         // "Press any key to continue..."
Text WAIT(std::string_view prompt);  // e.g. "Any key >"

// ---- Line output ----------------------------------------------------------------------
void QOUT();
void QOUT(std::string_view text);
void QQOUT();
void QQOUT(std::string_view text);

// SET of a numbered setting (values/settings.h): switches take logicals or "on"/"off";
// 19 and 24 take a file name ("" closes the file); 3 takes a number. Returns the value
// before the change.
Value SET(int number, const Value& value);

}  // namespace wos
