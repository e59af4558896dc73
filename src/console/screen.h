// The screen model: a grid of character cells with colour attributes and one cursor.
// Rows 0..max_row() and columns 0..max_col(); the size is fixed when the model is made.
// Every write clips at the edges; the cursor may stand outside the grid (positioned text
// that ran past the right edge leaves it there) and nothing is drawn there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wos::console {

// Colour attributes: foreground in the low four bits, background in the high four.
inline constexpr std::uint8_t kStandardColour = 0x07;  // "W/N": standard, "Ins" indicator
inline constexpr std::uint8_t kFieldColour = 0x70;     // "N/W": unselected and enhanced field
inline constexpr std::uint8_t kBoxColour = 0x4F;       // "W+/R": failure dialog box
inline constexpr std::uint8_t kSelectedColour = 0x1F;  // "W+/B": selected dialog choice

struct Cell {
  unsigned char ch = ' ';
  std::uint8_t attr = kStandardColour;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  Screen(int rows, int cols);  // at least 1 x 1

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int max_row() const { return rows_ - 1; }
  int max_col() const { return cols_ - 1; }

  const Cell& at(int row, int col) const;  // row and col inside the grid
  bool inside(int row, int col) const { return row >= 0 && row < rows_ && col >= 0 && col < cols_; }

  // Blanks the rectangle, each bound clamped into the grid, in the given colour.
  void clear(int top, int left, int bottom, int right, std::uint8_t attr = kStandardColour);
  void clear_all(std::uint8_t attr = kStandardColour) { clear(0, 0, max_row(), max_col(), attr); }
  // Writes text from (row, col) along the row; what falls outside is dropped. The cursor
  // does not move. Control bytes are stored as they are.
  void put(int row, int col, std::string_view text, std::uint8_t attr);
  // Positioned text: put at the cursor, then the cursor column moves by the full length.
  void devout(std::string_view text, std::uint8_t attr = kStandardColour);
  // The console write of line output: CR, LF, CR LF, BS and BEL are interpreted, other
  // bytes are written with wrapping at the last column and scrolling at the bottom.
  // Returns true when the text held a BEL.
  bool console_write(std::string_view bytes, std::uint8_t attr = kStandardColour);

  // The cursor: row and column (any int), and whether it is shown.
  int row = 0;
  int col = 0;
  bool cursor_visible = true;

  // Characters of one row as stored (no trailing-blank trimming).
  std::string row_text(int row) const;
  bool operator==(const Screen&) const = default;

 private:
  void new_line(std::uint8_t attr);

  int rows_;
  int cols_;
  std::vector<Cell> cells_;
};

// The screen as a person sees it, as plain text: each row without its trailing blanks
// and with a line feed, blank rows at the end dropped. Control bytes in cells show as
// '?', so the text holds no control sequence.
std::string screen_text(const Screen& s);

}  // namespace wos::console
