// Line output's redirection files, as the rest of the console and the run control need
// them. The public operations (QOUT, QQOUT, SET) are in console.h.
//
// Alternate file (SET 19): ".txt" added to a name without extension; closed with the
// end-of-file byte 0x1A. Printer file (SET 24): ".prn" added; closed without it; the
// name "LPT1" (the default) is never opened and output for it is dropped. A file that
// cannot be created raises "Create error", subsystem "TERM", subcode 2013 (alternate) or
// 2014 (printer), with Retry and Default. A write that fails raises "Write error",
// subsystem "TERM", the same subcodes, with Retry and Default (Default drops the bytes).
//
// The bytes of line output are gathered per file and written out when the buffer is
// full, at every key wait, when a switch or file setting changes and when the file is
// closed, so a file is complete whenever anybody can look at it.
#pragma once

namespace wos::console {

inline constexpr int kAlternateSubcode = 2013;
inline constexpr int kPrinterSubcode = 2014;

// Writes the gathered bytes of both files; a failed write raises "Write error".
void flush_redirection_files();
// Closes both files (the alternate one with its 0x1A) and resets their names. With
// `report` false a failed write is not raised (the program is already ending).
void close_redirection_files(bool report);

}  // namespace wos::console
