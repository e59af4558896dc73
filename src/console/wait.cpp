// The pause: its prompt as line output, one key, the key echoed as line output.
#include "console/console.h"
#include "console/keys.h"
#include "console/state.h"

namespace wos {

Text WAIT() { return WAIT("Press any key to continue..."); }

Text WAIT(std::string_view prompt) {
  QOUT(prompt);
  const int key = console::wait_key();
  if (!console::is_printable(key)) return Text(1, '\0');
  const Text pressed(1, static_cast<char>(key));
  QQOUT(pressed);
  return pressed;
}

}  // namespace wos
