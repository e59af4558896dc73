// wos-collab: imports a Web of Science plain-text download into dBASE tables and runs a
// country collaboration analysis on them; with a command, one of the tasks beside that
// run. Works in the current directory (or the folder -C names).
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return wos::cli::run(args);
}
