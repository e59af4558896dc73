// The command line in front of the run: options that apply to every command, the
// commands beside the full run, usage and the exit status of a usage error.
//
//   wos-collab [-C DIR]... [COMMAND [ARGS]]
//
// With no command the full run starts (the opening question, the import, the analysis),
// exactly as when the program is started without arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "values/exit_status.h"

namespace wos::cli {

// The program's name and version, as --version prints them.
std::string version_line();
// The usage, as --help prints it.
std::string usage();

// Reads the arguments (argv[0] excluded), changes the folder for -C, and runs the command.
// Returns the exit status.
int run(const std::vector<std::string>& args);

}  // namespace wos::cli
