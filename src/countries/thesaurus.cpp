// Reading a VOSviewer thesaurus file: "label<TAB>replace by" lines.
#include <iconv.h>

#include <cerrno>
#include <string>

#include "countries/countries.h"

namespace wos::countries {

namespace {

std::string_view trimmed_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The encoding of UTF-16 text: from its byte-order mark, else from a first character of
// ASCII (one byte of its pair zero); nullptr for other text. `bom` is the mark's length.
const char* utf16_encoding(std::string_view text, std::size_t& bom) {
  bom = 0;
  if (text.size() < 2) return nullptr;
  if (text.starts_with("\xFF\xFE")) {
    bom = 2;
    return "UTF-16LE";
  }
  if (text.starts_with("\xFE\xFF")) {
    bom = 2;
    return "UTF-16BE";
  }
  if (text[0] != '\0' && text[1] == '\0') return "UTF-16LE";
  if (text[0] == '\0' && text[1] != '\0') return "UTF-16BE";
  return nullptr;
}

// UTF-16 text as UTF-8; nullopt when it holds a broken character (half a pair, an odd
// last byte).
std::optional<std::string> utf8_of_utf16(std::string_view text, const char* encoding) {
  const iconv_t cd = ::iconv_open("UTF-8", encoding);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char buffer[1 << 14];
  bool broken = false;
  while (in_left > 0 && !broken) {
    char* to = buffer;
    std::size_t to_left = sizeof buffer;
    const std::size_t done = ::iconv(cd, &in, &in_left, &to, &to_left);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) broken = true;
  }
  ::iconv_close(cd);
  if (broken) return std::nullopt;
  return out;
}

}  // namespace

std::optional<ThesaurusError> parse_thesaurus(std::string_view text, Thesaurus& out) {
  out.lines.clear();
  std::size_t bom = 0;
  std::string decoded;
  if (const char* encoding = utf16_encoding(text, bom)) {
    std::optional<std::string> utf8 = utf8_of_utf16(text.substr(bom), encoding);
    if (!utf8)
      return ThesaurusError{0, std::string("is ") + encoding +
                                   " text with a broken character; save it as UTF-8 or UTF-16 again"};
    decoded = std::move(*utf8);
    text = decoded;
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  bool first = true;
  for (std::size_t number = 1; !text.empty(); ++number) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > kMaxThesaurusLine)
      return ThesaurusError{number, "is longer than " + std::to_string(kMaxThesaurusLine) +
                                        " bytes; a line holds one label, a tab and what replaces it"};
    if (blank(line) || line.starts_with('#')) continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos)
      return ThesaurusError{number, "has no tab between the label and what replaces it"};
    const std::string_view rest = line.substr(tab + 1);
    const std::string_view label = trimmed_blanks(line.substr(0, tab));
    const std::string_view replacement = trimmed_blanks(rest.substr(0, rest.find('\t')));
    const bool header =
        first && equals_ignoring_case(label, "label") && equals_ignoring_case(replacement, "replace by");
    first = false;
    if (header) continue;
    if (label.empty()) return ThesaurusError{number, "its label (before the tab) is empty"};
    if (replacement.empty())
      return ThesaurusError{
          number,
          "what replaces '" + std::string(label) +
              "' is empty: the report cannot leave a name out; give the country it belongs to, or delete "
              "the line"};
    out.lines.push_back({number, std::string(label), std::string(replacement)});
  }
  return std::nullopt;
}

}  // namespace wos::countries
