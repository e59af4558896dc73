// Reading a VOSviewer thesaurus file: "label<TAB>replace by" lines.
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

}  // namespace

std::optional<ThesaurusError> parse_thesaurus(std::string_view text, Thesaurus& out) {
  out.lines.clear();
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  bool first = true;
  for (std::size_t number = 1; !text.empty(); ++number) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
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
