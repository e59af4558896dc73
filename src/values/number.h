// Numbers: arithmetic with the width/decimals rules, the decimals setting, STR and VAL.
#pragma once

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
Number SQRT(const Number& x);  // 0 for x <= 0
Number LOG(const Number& x);   // minus infinity for x <= 0
const Number& MIN(const Number& x, const Number& y);  // the first when equal
bool num_eq(const Number& a, const Number& b);         // exact numeric equality
bool num_lt(const Number& a, const Number& b);

// The number-to-text conversion. Width/decimals absent means "not given".
Text STR(const Number& x);
Text STR(const Number& x, int width);
Text STR(const Number& x, int width, int decimals);
// Writes x with the given field width and decimals (the numeric-field encoding);
// returns false and fills with '*' when it does not fit.
bool str_fits(const Number& x, int width, int decimals, Text& out);

Number VAL(std::string_view s);

}  // namespace wos
