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
// SUBSTR without a copy: the part of `s` it gives (defined below: the import calls it a
// few times per line).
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

// ---- SUBSTR's positions -------------------------------------------------------------------

namespace text_detail {
// The 1-based start SUBSTR begins at, or 0 when it begins beyond the end.
inline std::int64_t substr_start(std::int64_t length, std::int64_t start) {
  if (start == 0) start = 1;
  if (start < 0) {
    // length >= 0 and start < 0: the sum cannot overflow.
    start = length + start + 1;
    if (start < 1) start = 1;
  }
  return start > length ? 0 : start;
}
}  // namespace text_detail

inline std::string_view substr_view(std::string_view s, std::int64_t start) {
  const auto length = static_cast<std::int64_t>(s.size());
  const std::int64_t from = text_detail::substr_start(length, start);
  if (from == 0) return {};
  return s.substr(static_cast<std::size_t>(from - 1));
}

inline std::string_view substr_view(std::string_view s, std::int64_t start, std::int64_t count) {
  const auto length = static_cast<std::int64_t>(s.size());
  const std::int64_t from = text_detail::substr_start(length, start);
  if (from == 0 || count <= 0) return {};
  const std::int64_t available = length - from + 1;
  return s.substr(static_cast<std::size_t>(from - 1),
                  static_cast<std::size_t>(available < count ? available : count));
}

}  // namespace wos
