// Merging downloads into one Web of Science "Plain text" file that the import reads as one
// download.
//
//   wos-collab merge [-o OUT] FILE...        (OUT: data.txt)
//
// Each FILE is recognised by its content: a "Plain text" download, a Web of Science
// tab-delimited file (UTF-8 or UTF-16) or a Scopus CSV export (downloads/readers.h);
// anything else is refused. The first file's FN and VR lines open OUT (standard ones when
// it is no "Plain text" download); then every record of every file, in the order given,
// and an empty line after each; one EF line ends OUT. A "Plain text" record is written
// with its lines as they stand (from its "PT " line to its "ER" line), a record of another
// export as the "Plain text" export writes it. Byte-order marks and the lines between
// records are dropped; a glued first line ("FN ISI Export Format VR 1.0 PT J") is read as
// the lines it stands for; a record a file ends inside of (an interrupted download) is
// left out, and a note names the file.
//
// Copies of one record, found by UT, else DOI, else title and year (merge/internal.h:
// Merger), are written once: the copy with addresses (C1), else the Web of Science copy,
// else the first, in the place of the first copy read.
//
// Each FILE is opened once and read once, as a stream, so a named pipe or a process
// substitution serves as well as a file; a device is refused. OUT is written under a
// temporary name in its folder and renamed when complete, so it may be one of the inputs,
// and after any failure (a damaged file among them) it is as it was. Memory holds the keys
// of the records seen (with where each kept copy lies), one record of a converted export
// and buffers of fixed size; the records wait in an unnamed temporary file in OUT's folder
// until OUT is written, which gives its space back as OUT grows.
#pragma once

#include <string>
#include <vector>

namespace wos::merge {

// The command: reads its arguments (those after "merge"), merges, writes the summary or
// the reason of a failure to standard error. Returns the exit status: 0 merged, 1 failed
// (OUT untouched), 2 a bad argument (one line naming it was written).
int merge_command(const std::vector<std::string>& args);

}  // namespace wos::merge
