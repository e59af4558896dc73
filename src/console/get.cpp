// The one-character prompt: input fields (GET), the pending list GETLIST and the read
// (READMODAL), with the keys of the prompt at the default settings: confirm off, escape
// on, exit at edges off, scoreboard on, bell off, no delimiters.
#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "console/state.h"
#include "values/failure.h"
#include "values/settings.h"

namespace wos {

namespace {

using console::refresh;
using console::screen;

constexpr int kNoAnswerStatus = 1;  // the run ends as after a failure
constexpr int kScoreboardRow = 0;
constexpr int kScoreboardCol = 60;

enum class Exit { kNone, kEnter, kEscape, kWrite, kUp, kDown, kTop };

struct InputField {
  int row = 0;
  int col = 0;
  Text* variable = nullptr;
  std::string name;
  std::size_t width = 0;
  Text buffer;
  Text original;        // the variable when the field got focus
  std::size_t pos = 1;  // edit position, from 1
  bool changed = false;
  bool typed_past = false;
  Exit exit = Exit::kNone;
};

std::vector<InputField> g_getlist;  // GETLIST

Text fit(const Text& t, std::size_t width) {
  Text r = t.substr(0, width);
  r.resize(width, ' ');
  return r;
}

void draw(const InputField& f, const Text& text) {
  screen().put(f.row, f.col, fit(text, f.width), console::kFieldColour);
}

void focus(InputField& f) {
  f.original = *f.variable;
  f.buffer = fit(*f.variable, f.width);
  f.pos = 1;
  f.changed = false;
  f.typed_past = false;
  f.exit = Exit::kNone;
  draw(f, f.buffer);
}

void place_cursor(const InputField& f) {
  screen().row = f.row;
  screen().col = f.col + static_cast<int>(std::min<std::size_t>(f.pos - 1, f.width > 0 ? f.width - 1 : 0));
}

void delete_at(InputField& f, std::size_t pos) {
  if (pos < 1 || pos > f.width) return;
  f.buffer.erase(pos - 1, 1);
  f.buffer.push_back(' ');
  f.changed = true;
}

bool is_blank(char c) { return c == ' '; }

void delete_word_right(InputField& f) {
  if (f.pos >= f.width) return;
  std::size_t end = f.pos - 1;
  while (end < f.width && !is_blank(f.buffer[end])) ++end;
  while (end < f.width && is_blank(f.buffer[end])) ++end;
  for (std::size_t i = f.pos - 1; i < end; ++i) delete_at(f, f.pos);
}

void delete_word_left(InputField& f) {
  if (f.pos <= 1) return;
  std::size_t start = f.pos - 1;
  while (start > 0 && is_blank(f.buffer[start - 1])) --start;
  while (start > 0 && !is_blank(f.buffer[start - 1])) --start;
  const std::size_t count = f.pos - 1 - start;
  f.pos = start + 1;
  for (std::size_t i = 0; i < count; ++i) delete_at(f, f.pos);
}

void toggle_insert() {
  settings().insert_mode = !settings().insert_mode;
  screen().put(kScoreboardRow, kScoreboardCol, settings().insert_mode ? "Ins" : "   ",
               console::kStandardColour);
}

void type_char(InputField& f, char c) {
  if (f.width == 0) {
    f.exit = Exit::kEnter;
    return;
  }
  if (settings().insert_mode) {
    f.buffer.insert(f.pos - 1, 1, c);
    f.buffer.resize(f.width);
  } else {
    f.buffer[f.pos - 1] = c;
  }
  f.changed = true;
  if (++f.pos > f.width) {
    f.typed_past = true;
    f.exit = Exit::kEnter;  // confirm off: typing past the end ends the input
  }
}

void apply_key(InputField& f, int key) {
  if (console::is_printable(key)) {
    type_char(f, static_cast<char>(key));
    return;
  }
  switch (key) {
    case console::kEnter:
      f.exit = Exit::kEnter;
      break;
    case console::kEsc:
      *f.variable = f.original;
      f.buffer = fit(f.original, f.width);
      f.exit = Exit::kEscape;
      break;
    case console::kPgUp:
    case console::kPgDn:
    case console::ctrl('W'):
      f.exit = Exit::kWrite;
      break;
    case console::kUp:
    case console::kShiftTab:
      f.exit = Exit::kUp;
      break;
    case console::kDown:
    case console::kTab:
      f.exit = Exit::kDown;
      break;
    case console::kCtrlHome:
      f.exit = Exit::kTop;
      break;
    case console::kLeft:
      if (f.pos > 1) --f.pos;
      break;
    case console::kRight:
      if (f.pos < f.width) ++f.pos;
      break;
    case console::kHome:
    case console::kCtrlLeft:
      f.pos = 1;
      break;
    case console::kEnd:
    case console::kCtrlRight:
      f.pos = f.width > 0 ? f.width : 1;
      break;
    case console::kBackspace:
      if (f.pos > 1) {
        --f.pos;
        delete_at(f, f.pos);
      }
      break;
    case console::kDel:
    case console::ctrl('Y'):
      delete_at(f, f.pos);
      break;
    case console::ctrl('T'):
      delete_word_right(f);
      break;
    case console::kCtrlBackspace:
      delete_word_left(f);
      break;
    case console::ctrl('U'):
      *f.variable = f.original;
      f.buffer = fit(f.original, f.width);
      f.changed = false;
      break;
    case console::kIns:
      toggle_insert();
      break;
    default:
      break;  // any other key is ignored
  }
}

// The question a field answers: the text left of it on its row.
std::string question_of(const InputField& f) {
  if (f.row < 0 || f.row > screen().max_row()) return {};
  std::string text =
      screen().row_text(f.row).substr(0, static_cast<std::size_t>(std::clamp(f.col, 0, screen().cols())));
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Batch mode: once the input has ended, its Enter answers every wait; a question asked
// again would get the same answer for ever. The run ends instead, with status 1 and one
// line on standard error.
[[noreturn]] void no_answer_left(const std::string& question) {
  g_getlist.clear();
  console::write_all(2, "wos-collab: no answer left for: " + question + "\n");
  throw ProgramEnd{kNoAnswerStatus};
}

// Reads one field until it has an exit state; assigns the variable unless Esc.
bool read_field(InputField& f) {
  focus(f);
  const std::string question = question_of(f);
  const bool asked_before =
      !console::state()
           .questions.insert(std::to_string(f.row) + ":" + std::to_string(f.col) + ":" + question)
           .second;
  while (f.exit == Exit::kNone) {
    place_cursor(f);
    screen().cursor_visible = true;
    refresh();
    const int key = console::wait_key();
    if (asked_before && console::keys_ended()) no_answer_left(question);
    screen().cursor_visible = false;
    apply_key(f, key);
    draw(f, f.buffer);
  }
  if (f.exit != Exit::kEscape && f.changed) {
    *f.variable = f.buffer;
    return true;
  }
  return false;
}

}  // namespace

void GET(Text& variable, std::string_view name) {
  InputField f;
  f.row = screen().row;
  f.col = screen().col;
  f.variable = &variable;
  f.name = std::string(name);
  f.width = variable.size();
  draw(f, variable);
  refresh();
  g_getlist.push_back(std::move(f));
}

bool READMODAL() {
  const bool cursor_before = screen().cursor_visible;
  screen().cursor_visible = false;
  bool assigned = false;
  std::size_t i = 0;
  while (i < g_getlist.size()) {
    InputField& f = g_getlist[i];
    if (read_field(f)) assigned = true;
    draw(f, *f.variable);
    switch (f.exit) {
      case Exit::kEnter:
        ++i;  // the next field; after the last one the read ends
        break;
      case Exit::kEscape:
      case Exit::kWrite:
        i = g_getlist.size();
        break;
      case Exit::kUp:
        if (i > 0) --i;  // exit at edges off: the first field is read again
        break;
      case Exit::kDown:
        if (i + 1 < g_getlist.size()) ++i;  // the last field is read again
        break;
      case Exit::kTop:
        i = 0;
        break;
      case Exit::kNone:
        break;
    }
  }
  screen().cursor_visible = cursor_before;
  screen().row = screen().max_row() - 1;
  screen().col = 0;
  g_getlist.clear();
  refresh();
  return assigned;
}

void READKILL() { g_getlist.clear(); }

}  // namespace wos
