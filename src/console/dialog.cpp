/*
 * Draws a modal box of message lines and choices over the shared screen model and turns key
 * presses into the index of a choice. The choose() call copies the current screen, computes the
 * box geometry once, then repeats draw, refresh and key wait until a key decides. The text goes
 * through dialog_lines() first, because the number and length of the wrapped rows set the size of
 * the box. Leaving the call by return or exception puts the copied screen back.
 */
#include "console/dialog.h"

#include <algorithm>
#include <cctype>

#include "console/keys.h"
#include "console/state.h"

namespace wos::console {

namespace {

constexpr int kFrame = 2;           // border and one blank on each side
constexpr int kChoiceGap = 2;       // blanks between two choices
constexpr int kRowsAroundText = 4;  // top border, blank row, choice row, bottom border

// Rows and columns are absolute screen positions, except width, which leaves out the kFrame
// columns on both sides. choice_col runs parallel to the choices passed to layout(), so draw()
// must get the same list.
struct Layout {
  int top = 0;
  int left = 0;
  int width = 0;   // inner width
  int height = 0;  // whole box
  std::vector<std::string> text;
  std::vector<int> choice_col;  // screen column of each choice
  int choice_row = 0;
};

// Centres the box. On 25 x 80 with one 20-character line and the choices "Quit" and "Retry", the
// choices need 6 + 7 + 2 = 15 columns, so width is 20, height 5, top 10, left 28, choice_row 13,
// and the choices start at columns 32 and 40.
Layout layout(const Screen& s, const std::vector<std::string>& lines,
              const std::vector<std::string>& choices) {
  Layout l;
  const int max_inner = std::max(1, s.cols() - 2 * kFrame);
  l.text = dialog_lines(lines, static_cast<std::size_t>(max_inner));
  const int max_text_rows = std::max(0, s.rows() - kRowsAroundText);
  // Surplus text rows are dropped from the end, so a long message cannot push the choice row off
  // the screen.
  if (static_cast<int>(l.text.size()) > max_text_rows) l.text.resize(static_cast<std::size_t>(max_text_rows));
  int choices_width = 0;
  // The 2 is the blank on either side that draw() puts around each choice; both places must agree.
  for (const auto& c : choices) choices_width += static_cast<int>(c.size()) + 2;
  if (!choices.empty()) choices_width += kChoiceGap * (static_cast<int>(choices.size()) - 1);
  int inner = choices_width;
  for (const auto& t : l.text) inner = std::max(inner, static_cast<int>(t.size()));
  l.width = std::min(std::max(inner, 1), max_inner);
  l.height = static_cast<int>(l.text.size()) + kRowsAroundText;
  l.top = std::max(0, (s.rows() - l.height) / 2);
  l.left = std::max(0, (s.cols() - (l.width + 2 * kFrame)) / 2);
  l.choice_row = l.top + l.height - 2;
  int col = l.left + kFrame + std::max(0, (l.width - choices_width) / 2);
  for (const auto& c : choices) {
    l.choice_col.push_back(col);
    col += static_cast<int>(c.size()) + 2 + kChoiceGap;
  }
  return l;
}

void draw(Screen& s, const Layout& l, const std::vector<std::string>& choices, std::size_t selected) {
  const int outer = l.width + 2 * kFrame;
  const int right = l.left + outer - 1;
  const int bottom = l.top + l.height - 1;
  s.clear(l.top, l.left, bottom, right, kBoxColour);
  std::string edge(static_cast<std::size_t>(outer), '-');
  edge.front() = '+';
  edge.back() = '+';
  s.put(l.top, l.left, edge, kBoxColour);
  s.put(bottom, l.left, edge, kBoxColour);
  for (int r = l.top + 1; r < bottom; ++r) {
    s.put(r, l.left, "|", kBoxColour);
    s.put(r, right, "|", kBoxColour);
  }
  for (std::size_t i = 0; i < l.text.size(); ++i) {
    s.put(l.top + 1 + static_cast<int>(i), l.left + kFrame, l.text[i], kBoxColour);
  }
  for (std::size_t i = 0; i < choices.size(); ++i) {
    s.put(l.choice_row, l.choice_col[i], " " + choices[i] + " ",
          i == selected ? kSelectedColour : kBoxColour);
  }
}

// Restores the screen and cursor beneath the box on every way out of the dialog.
class SavedScreen {
 public:
  SavedScreen() : saved_(screen()) {}
  ~SavedScreen() {
    screen() = saved_;
    refresh();
  }
  SavedScreen(const SavedScreen&) = delete;
  SavedScreen& operator=(const SavedScreen&) = delete;

 private:
  Screen saved_;
};

// Expects a key in 32..255, the range toupper() can take; choose() checks this with
// is_printable().
int first_letter_choice(const std::vector<std::string>& choices, int key) {
  const int wanted = std::toupper(key);
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (!choices[i].empty() && std::toupper(static_cast<unsigned char>(choices[i][0])) == wanted) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

std::vector<std::string> dialog_lines(const std::vector<std::string>& lines, std::size_t width) {
  width = std::max<std::size_t>(width, 1);
  std::vector<std::string> out;
  for (const auto& line : lines) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t semi = line.find(';', start);
      // A view into the caller's line, so wrapping copies only finished rows. Empty pieces are
      // kept: "a;;b" gives three rows, the middle one blank.
      std::string_view piece(line.data() + start, (semi == std::string::npos ? line.size() : semi) - start);
      while (piece.size() > width) {
        // Wrap at the last blank that fits; a word longer than the box is cut.
        std::size_t cut = piece.rfind(' ', width);
        // The search includes index `width`, so "hello world" at width 5 splits into "hello" and
        // "world". A blank at index 0 would give an empty row, hence the hard cut.
        if (cut == std::string_view::npos || cut == 0) cut = width;
        out.emplace_back(piece.substr(0, cut));
        piece.remove_prefix(cut);
        while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
      }
      out.emplace_back(piece);
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
  }
  return out;
}

int ConsoleDialog::choose(const std::vector<std::string>& lines, const std::vector<std::string>& choices) {
  // Must come first: the modulo steps below would divide by zero without choices.
  if (choices.empty()) return -1;
  // Taken before the cursor is hidden, so the old cursor state comes back too.
  SavedScreen saved;
  Screen& s = screen();
  s.cursor_visible = false;
  const Layout l = layout(s, lines, choices);
  std::size_t selected = 0;
  for (;;) {
    draw(s, l, choices, selected);
    refresh();
    const int key = wait_key();
    switch (key) {
      case kRight:
      case kTab:
        selected = (selected + 1) % choices.size();
        break;
      case kLeft:
      case kShiftTab:
        // Adding the size first keeps the unsigned value from wrapping below zero: with three
        // choices, 0 goes to 2.
        selected = (selected + choices.size() - 1) % choices.size();
        break;
      case kEnter:
      case ' ':
        return static_cast<int>(selected);
      case kEsc:
        return -1;
      default:
        if (is_printable(key)) {
          const int chosen = first_letter_choice(choices, key);
          if (chosen >= 0) return chosen;
        }
    }
  }
}

}  // namespace wos::console
