// wos-collab: imports a Web of Science plain-text download into dBASE tables and runs a
// country collaboration analysis on them. Takes no arguments; works in the current
// directory.
#include "main/run.h"

int main() { return wos::run_program(); }
