// The reprint address of a publication as the import reads it from its RP line: shared with
// the report, which counts the corresponding author's country from it.
#pragma once

#include <string_view>

#include "values/value.h"

namespace wos {

// Adds a continuation line of RP (its DATA) to the text read so far: directly after a piece
// that ends with the break marker "|||", otherwise after one blank; trailing blanks dropped.
void add_reprint_line(Text& text, std::string_view line);

// The reprint address of RP's joined lines: markers removed, the reprint author and its
// remark dropped (up to three characters after the first ")"), a last part that repeats the
// part before it kept once (not for Luxembourg), cut at the first period. The import keeps it
// as an address when its first character is above the blank.
Text reprint_address(Text joined);

}  // namespace wos
