// Merging Web of Science "Plain text" downloads into one file that the import reads as one
// download.
//
//   wos-collab merge [-o OUT] FILE...        (OUT: data.txt)
//
// The first file's FN and VR lines open OUT; then every record of every file, in the
// order given, each with its lines as they stand (from its "PT " line to its "ER" line)
// and an empty line after it; one EF line ends OUT. Byte-order marks and the lines
// between records are dropped. A record whose UT (accession number) was already written
// is dropped, the first one stays; records without a UT are kept and counted.
//
// OUT is written under a temporary name in its folder and renamed when complete, so it
// may be one of the inputs, and after any failure it is as it was. The files are read
// once, as a stream: memory holds the UTs seen and one record (a record longer than a few
// megabytes waits in a temporary file instead).
#pragma once

#include <string>
#include <vector>

namespace wos::merge {

// The command: reads its arguments (those after "merge"), merges, writes the summary or
// the reason of a failure to standard error. Returns the exit status: 0 merged, 1 failed
// (OUT untouched), 2 a bad argument (one line naming it was written).
int merge_command(const std::vector<std::string>& args);

}  // namespace wos::merge
