// Text functions on byte strings. Nothing here relies on a terminating NUL: every text
// is a (pointer, length) pair and bytes compare as unsigned values.
#include "values/text.h"

#include <algorithm>
#include <cstring>

namespace wos {

namespace {

constexpr bool is_ltrim_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view trimmed(std::string_view s) {
  // Fields are blank-padded, often by most of their width: eight blanks at a time first.
  constexpr std::uint64_t kEightBlanks = 0x2020202020202020ull;
  std::size_t n = s.size();
  while (n >= 8) {
    std::uint64_t tail;
    std::memcpy(&tail, s.data() + n - 8, 8);
    if (tail != kEightBlanks) break;
    n -= 8;
  }
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string_view ltrimmed(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_ltrim_byte(s[i])) ++i;
  return s.substr(i);
}

Text TRIM(std::string_view s) { return Text(trimmed(s)); }

Text LTRIM(std::string_view s) { return Text(ltrimmed(s)); }

Text UPPER(std::string_view s) {
  Text r(s);
  std::transform(r.begin(), r.end(), r.begin(), ascii_upper);
  return r;
}

Text LOWER(std::string_view s) {
  Text r(s);
  std::transform(r.begin(), r.end(), r.begin(), ascii_lower);
  return r;
}

Text SUBSTR(std::string_view s, std::int64_t start) { return Text(substr_view(s, start)); }

Text SUBSTR(std::string_view s, std::int64_t start, std::int64_t count) {
  return Text(substr_view(s, start, count));
}

namespace {

// Where needle (not empty) first occurs in hay, or nullptr: memchr to each place where
// its first byte occurs, then the rest compared there, byte by byte (the needles are a few
// bytes long, where a call to memcmp costs more than the comparison).
const char* find_text(std::string_view needle, std::string_view hay) {
  if (hay.size() < needle.size()) return nullptr;
  const char* p = hay.data();
  const std::size_t rest = needle.size() - 1;
  if (rest == 0) return static_cast<const char*>(std::memchr(p, needle[0], hay.size()));
  const char* const last = hay.data() + (hay.size() - needle.size());  // the last place it can start
  for (;;) {
    p = static_cast<const char*>(std::memchr(p, needle[0], static_cast<std::size_t>(last - p) + 1));
    if (p == nullptr) return nullptr;
    std::size_t i = 1;
    while (i <= rest && p[i] == needle[i]) ++i;
    if (i > rest) return p;
    if (p == last) return nullptr;
    ++p;
  }
}

}  // namespace

std::int64_t AT(std::string_view needle, std::string_view hay) {
  if (needle.empty()) return 0;
  const char* p = find_text(needle, hay);
  return p == nullptr ? 0 : static_cast<std::int64_t>(p - hay.data()) + 1;
}

std::int64_t RAT(std::string_view needle, std::string_view hay) {
  if (needle.empty() || needle.size() > hay.size()) return 0;
  if (needle.size() == 1) {
    const auto* p = static_cast<const char*>(::memrchr(hay.data(), needle[0], hay.size()));
    return p == nullptr ? 0 : static_cast<std::int64_t>(p - hay.data()) + 1;
  }
  const std::size_t p = hay.rfind(needle);
  return p == std::string_view::npos ? 0 : static_cast<std::int64_t>(p) + 1;
}

Text STRTRAN(std::string_view s, std::string_view search, std::string_view replacement) {
  if (search.empty() || search.size() > s.size()) return Text(s);
  Text r;
  r.reserve(s.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = s.find(search, pos);
    if (hit == std::string_view::npos) break;
    r.append(s.substr(pos, hit - pos));
    r.append(replacement);
    pos = hit + search.size();
  }
  r.append(s.substr(pos));
  return r;
}

Text SPACE(std::int64_t n) { return n <= 0 ? Text() : Text(static_cast<std::size_t>(n), ' '); }

std::int64_t LEN(std::string_view s) { return static_cast<std::int64_t>(s.size()); }

int ASC(std::string_view s) { return s.empty() ? 0 : static_cast<unsigned char>(s[0]); }

int prefix_compare(std::string_view left, std::string_view right) {
  const std::size_t n = std::min(left.size(), right.size());
  if (n > 0) {
    // memcmp compares as unsigned char.
    const int c = std::memcmp(left.data(), right.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return left.size() < right.size() ? -1 : 0;
}

bool contains(std::string_view a, std::string_view b) { return !a.empty() && find_text(a, b) != nullptr; }

}  // namespace wos
