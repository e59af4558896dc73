// The exit statuses of the program, the same for the full run and every command. They
// live on the ground floor so that the run, the commands and the command line all use
// them without knowing of each other.
#pragma once

namespace wos {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // a failure; its reason was written or shown
inline constexpr int kExitUsage = 2;    // a bad argument; nothing was run

}  // namespace wos
