// The collaboration report: `wos-collab report`, run in a folder where the program has
// run its analysis, reads the run's tables (words, matrix, cosine, cs1, core) and writes
// the folder report/ with the network of countries for today's tools: CSV tables of
// countries (under their ISO identity), links, years and country years, GraphML,
// VOSviewer map and network files, an SVG picture and a self-contained HTML page.
//
// No screen and no dialog: a table that cannot be read, tables that do not fit together
// or a report/ that cannot be written end the command with one line on standard error
// naming the file and the reason, and status 1. The tables are only read.
#pragma once

#include <string>
#include <vector>

namespace wos::report {

// The command; `args` are the arguments after its name ("--thesaurus FILE"). Returns the
// exit status: 0 written (one line on standard output names report/ and what it holds),
// 1 failed (reason on standard error), 2 a bad argument.
int run(const std::vector<std::string>& args);

}  // namespace wos::report
