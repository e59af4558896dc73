/*
 * Keeps the grid as one row-major vector of cells, so a cell is found at row * cols_ + col.
 * Positioned output goes through put(), which clips and leaves the cursor alone, while
 * console_write() interprets control bytes and moves the cursor itself, calling put() for single
 * cells and new_line() to wrap or scroll. Both work from the public row and col, which callers may
 * set to any value.
 */
#include "console/screen.h"

#include <algorithm>
#include <climits>

namespace wos::console {

namespace {

constexpr unsigned char kCR = 13;
constexpr unsigned char kLF = 10;
constexpr unsigned char kBS = 8;
constexpr unsigned char kBEL = 7;

int clamp_to(int v, int hi) { return std::clamp(v, 0, hi); }

}  // namespace

Screen::Screen(int rows, int cols)
    : rows_(std::max(rows, 1)),
      cols_(std::max(cols, 1)),
      cells_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_)) {}

const Cell& Screen::at(int row, int col) const {
  return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) +
                static_cast<std::size_t>(col)];
}

// Clamping comes first, so a rectangle wholly below a 25-row grid, say rows 30 to 40, still blanks
// row 24. Bounds that remain reversed after clamping blank nothing.
void Screen::clear(int top, int left, int bottom, int right, std::uint8_t attr) {
  top = clamp_to(top, max_row());
  bottom = clamp_to(bottom, max_row());
  left = clamp_to(left, max_col());
  right = clamp_to(right, max_col());
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      cells_[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(c)] =
          Cell{' ', attr};
    }
  }
}

void Screen::put(int row, int col, std::string_view text, std::uint8_t attr) {
  if (row < 0 || row >= rows_ || col >= cols_) return;
  std::size_t skip = 0;
  if (col < 0) {
    // Widened before negating, since the lowest int has no positive counterpart. With col -3,
    // "ABCDE" skips three bytes and "DE" lands at column 0.
    skip = static_cast<std::size_t>(-static_cast<long long>(col));
    if (skip >= text.size()) return;
    col = 0;
  }
  const std::size_t room = static_cast<std::size_t>(cols_ - col);
  const std::size_t n = std::min(text.size() - skip, room);
  Cell* cell = &cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) +
                       static_cast<std::size_t>(col)];
  for (std::size_t i = 0; i < n; ++i) cell[i] = Cell{static_cast<unsigned char>(text[skip + i]), attr};
}

void Screen::devout(std::string_view text, std::uint8_t attr) {
  put(row, col, text, attr);
  // The column moves by the full length, saturating rather than overflowing.
  const long long moved =
      static_cast<long long>(col) + static_cast<long long>(std::min<std::size_t>(text.size(), INT_MAX));
  col = static_cast<int>(std::min<long long>(moved, INT_MAX));
}

void Screen::new_line(std::uint8_t attr) {
  col = 0;
  if (row < max_row()) {
    ++row;
    return;
  }
  // Past the bottom: everything moves up one row, a blank row appears at the bottom.
  std::copy(cells_.begin() + cols_, cells_.end(), cells_.begin());
  // With a single row the copy above moves nothing, and this fill blanks the whole grid.
  std::fill(cells_.end() - cols_, cells_.end(), Cell{' ', attr});
  row = max_row();
}

bool Screen::console_write(std::string_view bytes, std::uint8_t attr) {
  // Positioned output may have left the cursor outside the grid; the wrap and backspace steps
  // below rely on it being inside.
  row = clamp_to(row, max_row());
  col = clamp_to(col, max_col());
  bool bell = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    switch (b) {
      case kCR:
        // The pair counts as one line break. Split over two calls it ends the same way: CR returns
        // to column 0, then LF moves down.
        if (i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) == kLF) {
          ++i;
          new_line(attr);
        } else {
          col = 0;
        }
        break;
      case kLF:
        new_line(attr);
        break;
      case kBS:
        // Backing up from column 0 goes to the end of the row above; at the top left corner the
        // cursor stays and that cell is blanked.
        if (col > 0) {
          --col;
        } else if (row > 0) {
          --row;
          col = max_col();
        }
        put(row, col, " ", attr);
        break;
      case kBEL:
        bell = true;
        break;
      default:
        put(row, col, std::string_view(&bytes[i], 1), attr);
        if (col < max_col()) {
          ++col;
        } else {
          // The wrap happens at once, not at the next byte: 80 characters from column 0 of an
          // 80-column screen followed by CR LF leave an empty row.
          new_line(attr);
        }
    }
  }
  return bell;
}

std::string Screen::row_text(int r) const {
  std::string s(static_cast<std::size_t>(cols_), ' ');
  for (int c = 0; c < cols_; ++c) s[static_cast<std::size_t>(c)] = static_cast<char>(at(r, c).ch);
  return s;
}

std::string screen_text(const Screen& s) {
  std::vector<std::string> rows;
  for (int r = 0; r < s.rows(); ++r) {
    std::string t = s.row_text(r);
    for (char& ch : t) {
      const auto b = static_cast<unsigned char>(ch);
      if (b < 32 || b == 127) ch = '?';
    }
    // For a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
    t.erase(t.find_last_not_of(' ') + 1);
    rows.push_back(std::move(t));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (const auto& r : rows) {
    out += r;
    out += '\n';
  }
  return out;
}

}  // namespace wos::console
