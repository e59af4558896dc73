// Screen operations of the console's vocabulary, on the run's screen model.
#include "console/console.h"
#include "console/state.h"

namespace wos {

using console::refresh;
using console::screen;

int MAXROW() { return screen().max_row(); }
int MAXCOL() { return screen().max_col(); }

void SCROLL() {
  screen().clear_all();
  refresh();
}

void SCROLL(int top, int left, int bottom, int right) {
  // A negative right bound stands for the last column; passed on as it is, it would be clamped to
  // column 0.
  if (right < 0) right = screen().max_col();
  screen().clear(top, left, bottom, right);
  refresh();
}

// The position is stored unclamped, so ROW() and COL() return exactly what was set.
void SETPOS(int row, int col) {
  screen().row = row;
  screen().col = col;
  refresh();
}

int ROW() { return screen().row; }
int COL() { return screen().col; }

void DEVPOS(int row, int col) { SETPOS(row, col); }

void DEVOUT(std::string_view text) {
  screen().devout(text);
  refresh();
}

void CLS() {
  screen().clear_all();
  // SETPOS also refreshes, which shows the cleared cells.
  SETPOS(0, 0);
}

}  // namespace wos
