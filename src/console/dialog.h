// The failure dialog: a box over the middle of the screen in "W+/R" holding the message
// lines (split at ';' and wrapped at a blank where possible to fit the screen), and a row
// of choices, each with one blank on either side, the selected one in "W+/B".
//
// Keys: Right or Tab the next choice, Left or Shift-Tab the previous one (both wrap
// around), Enter or Space takes the selected choice, a printable key the first choice
// with that first letter (either case), Esc no choice (-1). Shown whatever the console
// switch says; the screen beneath it is restored afterwards.
#pragma once

#include <string>
#include <vector>

#include "values/failure.h"

namespace wos::console {

class ConsoleDialog : public FailureDialog {
 public:
  int choose(const std::vector<std::string>& lines, const std::vector<std::string>& choices) override;
};

// The message lines as the box shows them: split at ';', each piece wrapped to `width`.
std::vector<std::string> dialog_lines(const std::vector<std::string>& lines, std::size_t width);

}  // namespace wos::console
