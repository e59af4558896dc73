// Numbers: arithmetic with the width/decimals rules, the decimals setting, STR and VAL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "values/value.h"

namespace wos {

// The run-wide decimals setting (2 at start). Results of /, ^, SQRT and LOG take it.
int decimals_setting();
int set_decimals_setting(int n);  // returns the previous value

Number add(const Number& a, const Number& b);
Number sub(const Number& a, const Number& b);
Number mul(const Number& a, const Number& b);
// Division; a zero divisor raises the "Zero divisor" failure (BASE/1340), which the
// handler answers with the integer 0 (width 10).
Number div(const Number& a, const Number& b);
Number power(const Number& a, const Number& b);
Number SQRT(const Number& x);                         // 0 for x <= 0
Number LOG(const Number& x);                          // minus infinity for x <= 0
const Number& MIN(const Number& x, const Number& y);  // the first when equal
bool num_eq(const Number& a, const Number& b);        // exact numeric equality
bool num_lt(const Number& a, const Number& b);

// The number-to-text conversion. Width/decimals absent means "not given".
Text STR(const Number& x);
Text STR(const Number& x, int width);
Text STR(const Number& x, int width, int decimals);
// STR(x) is the display width (at most 90) plus the point and decimals; STR(x, w) and
// STR(x, w, d) take w <= 0 as 10, and STR(x, 1, d) ignores d. Infinite / NaN values, and
// values that do not fit, give asterisks across the width.
//
// The numeric-field encoding: x in exactly `width` bytes with `decimals` decimals (no
// substitution for width <= 0 or 1; decimals < 0 count as 0). Returns false and fills
// `out` with `width` asterisks when it does not fit.
bool str_fits(const Number& x, int width, int decimals, Text& out);
// An integer laid out in `width` bytes at `out` as STR lays it out without decimals:
// blanks, a minus sign before a non-zero value, the digits; `width` asterisks and false
// when it does not fit. Writes no terminator. Inline: numeric fields are written with it
// cell by cell.
inline bool lay_out_integer(std::int64_t v, std::size_t width, char* out) {
  char digits[20];
  std::size_t len = 0;
  // The magnitude of INT64_MIN does not fit in int64; compute it unsigned.
  std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  do {
    digits[len++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  const std::size_t needed = len + (v < 0 ? 1 : 0);
  if (needed > width) {
    std::memset(out, '*', width);
    return false;
  }
  char* p = out;
  while (p < out + (width - needed)) *p++ = ' ';
  if (v < 0) *p++ = '-';
  while (len > 0) *p++ = digits[--len];
  return true;
}

// Integer (natural width) when written without a point and within 64 bits; otherwise
// floating with natural width and as many decimals as digits after the point.
Number VAL(std::string_view s);

}  // namespace wos
