// Text functions and the comparison operators on texts. Positions count bytes from 1.
// Letter case is ASCII only; bytes compare as unsigned values.
#pragma once

#include <cstdint>
#include <string_view>

#include "values/value.h"

namespace wos {

Text TRIM(std::string_view s);   // removes trailing blanks (byte 32 only)
Text LTRIM(std::string_view s);  // removes leading blanks, tabs, LF and CR
// TRIM and LTRIM without a copy: the part of `s` they keep.
std::string_view trimmed(std::string_view s);
std::string_view ltrimmed(std::string_view s);
Text UPPER(std::string_view s);
Text LOWER(std::string_view s);
Text SUBSTR(std::string_view s, std::int64_t start);
Text SUBSTR(std::string_view s, std::int64_t start, std::int64_t count);
// SUBSTR without a copy: the part of `s` it gives.
std::string_view substr_view(std::string_view s, std::int64_t start);
std::string_view substr_view(std::string_view s, std::int64_t start, std::int64_t count);
std::int64_t AT(std::string_view needle, std::string_view hay);   // 0 when absent or empty
std::int64_t RAT(std::string_view needle, std::string_view hay);  // 0 when absent, empty or longer
Text STRTRAN(std::string_view s, std::string_view search, std::string_view replacement);
Text SPACE(std::int64_t n);
std::int64_t LEN(std::string_view s);
int ASC(std::string_view s);  // 0 for the empty text

// Prefix comparison: compares over the shorter length; equal when the right text is
// the shorter or both have the same length. Negative, zero, positive like memcmp.
int prefix_compare(std::string_view left, std::string_view right);
inline bool prefix_eq(std::string_view a, std::string_view b) { return prefix_compare(a, b) == 0; }  // a = b
inline bool prefix_lt(std::string_view a, std::string_view b) { return prefix_compare(a, b) < 0; }   // a < b
inline bool prefix_gt(std::string_view a, std::string_view b) { return prefix_compare(a, b) > 0; }   // a > b
inline bool exact_eq(std::string_view a, std::string_view b) { return a == b; }                      // a == b
// a $ b: a is not empty and occurs in b.
bool contains(std::string_view a, std::string_view b);

}  // namespace wos
