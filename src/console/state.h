// The console's run-wide state: the screen model and the front end showing it and
// feeding it keys. Every console operation goes through here.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "console/frontend.h"
#include "console/screen.h"

namespace wos::console {

struct State {
  Screen screen{25, 80};
  std::unique_ptr<Display> display;
  std::unique_ptr<KeySource> keys;
  std::set<std::string> questions;  // the prompts' questions asked so far (get.cpp)
};

State& state();
inline Screen& screen() { return state().screen; }

// Shows the model's changes on the front end.
void refresh();
// Waits for one key: the redirection files are flushed, the screen is shown (a
// transcript written), cancellation is looked at before and after; Ctrl-C and Alt-C end
// the run here (ProgramEnd 130). Never returns kInterrupted or kCancel.
int wait_key();
// Whether the keys have run out: the input has ended (KeySource::ended).
bool keys_ended();

// Replaces the front end and the screen (a fresh blank screen of that size). For the
// start of the run and for tests, which feed keys and read the screen.
void attach(int rows, int cols, std::unique_ptr<Display> display, std::unique_ptr<KeySource> keys);

}  // namespace wos::console
