// Merging Web of Science "Plain text" downloads into one file that the import reads as one
// download.
//
//   wos-collab merge [-o OUT] FILE...        (OUT: data.txt)
//
// The first file's FN and VR lines open OUT; then every record of every file, in the
// order given, each with its lines as they stand (from its "PT " line to its "ER" line)
// and an empty line after it; one EF line ends OUT. Byte-order marks and the lines
// between records are dropped; a glued first line ("FN ISI Export Format VR 1.0 PT J") is
// read as the lines it stands for. Of the copies of one UT (accession number) the first
// is kept, unless it has no addresses (C1) and a later one has: the first such later copy
// then takes its place. Records without a UT are kept and counted.
//
// Each FILE is opened once and read once, as a stream, so a named pipe or a process
// substitution serves as well as a file. OUT is written under a temporary name in its
// folder and renamed when complete, so it may be one of the inputs, and after any failure
// it is as it was. Memory holds the UTs seen (with where each kept copy lies) and buffers
// of fixed size; the records wait in an unnamed temporary file in OUT's folder until OUT
// is written.
#pragma once

#include <string>
#include <vector>

namespace wos::merge {

// The command: reads its arguments (those after "merge"), merges, writes the summary or
// the reason of a failure to standard error. Returns the exit status: 0 merged, 1 failed
// (OUT untouched), 2 a bad argument (one line naming it was written).
int merge_command(const std::vector<std::string>& args);

}  // namespace wos::merge
