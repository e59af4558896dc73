// The widths of label text in the network picture, from the advance widths of Liberation
// Sans (the font the picture names first; Arial has the same metrics). The label placement
// measures with it, and so do the tests that check that no two labels overlap.
#pragma once

#include <cstddef>
#include <string_view>

namespace wos::netpicture {

struct FontWidth {
  char32_t code_point;
  int advance;  // in units of 1/kFontUnitsPerEm em
};
extern const FontWidth kFontWidths[];  // by code point
extern const std::size_t kFontWidthCount;
extern const int kFontUnitsPerEm;
extern const int kFontAscent, kFontDescent;  // above and below the baseline, in the same units

// Width in pixels of text (UTF-8; other bytes count as U+FFFD) at a font size in pixels,
// without kerning. A character the font lacks counts as wide as "W" (as a full em for
// the wide characters of East Asian scripts), so a label's box is never too small.
double text_width(std::string_view utf8, double font_size);

}  // namespace wos::netpicture
